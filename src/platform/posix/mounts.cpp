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
