#include "platform/mounts.hpp"

#include "platform/files.hpp"

namespace zode::platform {

namespace {

constexpr std::uint64_t kMaxTableBytes = 4u << 20;

}  // namespace

MountTable MountTable::read() {
    auto text = read_file_bounded("/proc/self/mounts", kMaxTableBytes);
    return text ? parse(*text) : MountTable{};
}

}  // namespace zode::platform

namespace zode::platform {

std::uint32_t logical_drive_mask() { return 0; }

std::optional<std::filesystem::path> local_drive_root(std::uint32_t, int) { return std::nullopt; }

}  // namespace zode::platform
