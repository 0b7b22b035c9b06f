#include "platform/mounts.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

#include "platform/files.hpp"

namespace zode::platform {

namespace {

constexpr std::size_t kMaxLocalDisks = 64;

constexpr std::array<std::string_view, 18> kLocalDiskTypes = {
    "ext2", "ext3",  "ext4",    "xfs", "btrfs", "f2fs",     "vfat",    "msdos",    "exfat",
    "ntfs", "ntfs3", "fuseblk", "zfs", "jfs",   "reiserfs", "hfsplus", "bcachefs", "nilfs2"};
constexpr std::array<std::string_view, 13> kNetworkTypes = {"nfs", "nfs4",      "cifs", "smb3",   "smbfs",
                                                            "ncpfs", "afs",     "ceph", "glusterfs", "9p",
                                                            "lustre", "davfs", "fuse"};

// Mount tables write blanks, tabs, newlines and backslashes as "\ooo".
std::string decode_field(std::string_view field) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

bool is_network_type(std::string_view type) {
    if (type.starts_with("fuse.")) return true;
    return std::find(kNetworkTypes.begin(), kNetworkTypes.end(), type) != kNetworkTypes.end();
}

// "/mnt//" and "/mnt/" name the folder "/mnt": the empty part their
// trailing separators leave is no level of its own.
std::ptrdiff_t depth_of(const std::filesystem::path& point) {
    auto depth = std::distance(point.begin(), point.end());
    if (depth > 1 && std::prev(point.end())->empty()) --depth;
    return depth;
}

bool path_within(const std::filesystem::path& path, const std::filesystem::path& base) {
    auto [b, p] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
    // "/mnt/" ends in an empty component that matches nothing.
    return b == base.end() || (std::next(b) == base.end() && b->empty());
}

}  // namespace

MountTable MountTable::parse(std::string_view text) {
    MountTable table;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        std::vector<std::string_view> fields;
        size_t at = 0;
        while (at < line.size() && fields.size() < 3) {
            size_t stop = line.find(' ', at);
            if (stop == std::string_view::npos) stop = line.size();
            fields.push_back(line.substr(at, stop - at));
            at = stop + 1;
        }
        if (fields.size() == 3) table.mounts_.push_back(Mount{decode_field(fields[1]), std::string(fields[2])});
    }
    return table;
}

std::vector<std::filesystem::path> MountTable::local_disks() const {
    std::vector<std::filesystem::path> out;
    for (const auto& mount : mounts_) {
        if (out.size() >= kMaxLocalDisks) break;
        if (std::find(kLocalDiskTypes.begin(), kLocalDiskTypes.end(), mount.type) == kLocalDiskTypes.end()) continue;
        if (std::find(out.begin(), out.end(), mount.point) == out.end()) out.push_back(mount.point);
    }
    return out;
}

bool MountTable::on_network(const std::filesystem::path& path) const {
    // The table names folders in their plain form; canonical paths on Windows
    // come verbatim.
    const std::filesystem::path plain = plain_path(path);
    // Later mounts over the same point hide the earlier ones.
    const Mount* best = nullptr;
    std::ptrdiff_t best_depth = -1;
    for (const auto& mount : mounts_) {
        if (!path_within(plain, mount.point)) continue;
        const auto depth = depth_of(mount.point);
        if (depth >= best_depth) {
            best_depth = depth;
            best = &mount;
        }
    }
    return best && is_network_type(best->type);
}

}  // namespace zode::platform
