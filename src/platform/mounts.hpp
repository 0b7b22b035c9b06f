#pragma once

// The mounted file systems (the drives of Windows): which are local disks,
// and which paths lie on a network share, whose stat can hang.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zode::platform {

class MountTable {
public:
    // /proc/self/mounts; empty when it cannot be read.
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

}  // namespace zode::platform
