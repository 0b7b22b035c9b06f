// The mount table (/proc/self/mounts): what it lists as local disks, and
// which paths it puts on a network share, whose stat can hang.
#include <algorithm>

#include "fuzz/harness.hpp"
#include "platform/mounts.hpp"

namespace zode::fuzz {
namespace {

namespace fs = std::filesystem;

// A path written as mount tables write it: blanks, tabs, newlines and
// backslashes as "\ooo".
std::string encoded(std::string_view path) {
    std::string out;
    for (unsigned char c : path) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') out += fmt::format("\\{:03o}", c);
        else out += static_cast<char>(c);
    }
    return out;
}

// The mount points the table names, decoded the simple way: second field.
std::vector<std::string> points_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size() && out.size() < 32) {
        std::size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        auto first = line.find(' ');
        if (first == std::string_view::npos) continue;
        auto second = line.find(' ', first + 1);
        if (second == std::string_view::npos) continue;
        out.emplace_back(line.substr(first + 1, second - first - 1));
    }
    return out;
}

}  // namespace
}  // namespace zode::fuzz

ZODE_FUZZ_TARGET(mount_table) {
    using namespace zode;
    using namespace zode::fuzz;
    const auto table = platform::MountTable::parse(input);
    const auto disks = table.local_disks();
    check(disks.size() <= 64, "{} local disks", disks.size());
    for (std::size_t i = 0; i < disks.size(); ++i)
        check(std::find(disks.begin() + i + 1, disks.end(), disks[i]) == disks.end(), "{} listed twice", disks[i].string());

    // A share mounted last over a point covers it and all below it; a local
    // disk mounted last over it uncovers them again.
    std::string text(input);
    if (!text.empty() && text.back() != '\n') text += '\n';
    for (const auto& point : points_of(input)) {
        std::string probe = point.empty() || point.front() != '/' ? "/fuzz/" + point : point;
        if (probe.find('\0') != std::string::npos) continue;
        const fs::path path(probe);
        auto shared = platform::MountTable::parse(text + "server:/share " + encoded(probe) + " nfs4 rw 0 0\n");
        check(shared.on_network(path), "a share at {} does not cover it", probe);
        if (input.find("zode-below") == std::string_view::npos)
            check(shared.on_network(path / "zode-below"), "a share at {} does not cover what is below it", probe);
        auto local = platform::MountTable::parse(text + "/dev/sda1 " + encoded(probe) + " ext4 rw 0 0\n");
        check(!local.on_network(path), "a disk mounted over {} leaves it on a share", probe);
        auto disks_after = local.local_disks();
        if (disks.size() < 64)
            check(std::find(disks_after.begin(), disks_after.end(), path) != disks_after.end(), "disk {} not listed", probe);
    }
    return !disks.empty() || !points_of(input).empty();
}
