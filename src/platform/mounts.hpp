#pragma once

// The mounted file systems (the drives of Windows): which are local disks,
// and which paths lie on a network share, whose stat can hang.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zode::platform {

class MountTable {
public:
    // /proc/self/mounts (on Windows, the network drives); empty when it
    // cannot be read.
    static MountTable read();
    // The text of a mounts table: device, mount point, type, ... per line.
    static MountTable parse(std::string_view text);

    // Mount points of local disk file systems, at most 64; network and FUSE
    // file systems other than local block devices are never listed.
    [[nodiscard]] std::vector<std::filesystem::path> local_disks() const;
    // True when `path`, taken lexically, lies on a network or FUSE file system
    // (the deepest mount point holding it decides).
    [[nodiscard]] bool on_network(const std::filesystem::path& path) const;

private:
    struct Mount {
        std::filesystem::path point;
        std::string type;
    };
    std::vector<Mount> mounts_;
};

// The drive letters in use, bit n for letter A + n (GetLogicalDrives); none on
// Linux, whose disks are the mount table's.
std::uint32_t logical_drive_mask();
// The root ("X:\") of drive n (0 = A) when bit n of `mask` is set and the
// drive is removable or fixed.
std::optional<std::filesystem::path> local_drive_root(std::uint32_t mask, int n);

}  // namespace zode::platform
