#include "platform/mounts.hpp"

#include <string>

#include "platform/windows/native.hpp"

namespace zode::platform {

namespace {

constexpr int kDriveLetters = 26;

std::string drive_root_text(int n) { return std::string(1, static_cast<char>('A' + n)) + ":\\"; }

}  // namespace

// Only the network drives: what lies on them is left alone, as their look-up
// can hang. The local drives come from local_drive_root.
MountTable MountTable::read() {
    std::string table;
    const DWORD drives = ::GetLogicalDrives();
    for (int n = 0; n < kDriveLetters; ++n) {
        if (!(drives & (1u << n))) continue;
        const std::string root = drive_root_text(n);
        if (::GetDriveTypeW(win::wide(root).c_str()) == DRIVE_REMOTE) table += "drive " + root + " cifs\n";
    }
    return parse(table);
}

std::uint32_t logical_drive_mask() { return ::GetLogicalDrives(); }

std::optional<std::filesystem::path> local_drive_root(std::uint32_t mask, int n) {
    if (n < 0 || n >= kDriveLetters || !(mask & (1u << n))) return std::nullopt;
    const std::wstring root = win::wide(drive_root_text(n));
    const UINT type = ::GetDriveTypeW(root.c_str());
    if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED) return std::nullopt;
    return std::filesystem::path(root);
}

}  // namespace zode::platform
