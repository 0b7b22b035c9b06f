// Windows paths through a prefix's dosdevices links, and the drives and known
// folders of the prefix. Input: the Windows path on the first line, then the
// parts "dosdevices" (lines "NAME TARGET", links made in the prefix's
// dosdevices folder to TARGET below the prefix), "mounts" (a mount table,
// "$ROOT" standing for the prefix) and "system.reg".
#include <algorithm>
#include <cctype>
#include <fstream>

#include "fuzz/harness.hpp"
#include "platform/files.hpp"
#include "platform/names.hpp"
#include "platform/wine_prefix.hpp"

namespace zode::fuzz {
namespace {

namespace fs = std::filesystem;

// A link target below `root`: ".." and empty names dropped.
fs::path below(const fs::path& root, std::string_view target) {
    fs::path out = root;
    for (const auto& name : fs::path(std::string(target)).relative_path())
        if (!name.empty() && name != ".." && name != ".") out /= name;
    return out;
}

bool is_drive_name(const std::string& name) {
    return name.size() == 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

std::string swapped_case(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

// Every name of dosdevices differs from the others without regard to case.
bool names_apart(const fs::path& dir) {
    std::vector<std::string> folded;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) folded.push_back(platform::fold_case(entry.path().filename().string()));
    std::ranges::sort(folded);
    return std::ranges::adjacent_find(folded) == folded.end();
}

}  // namespace
}  // namespace zode::fuzz

ZODE_FUZZ_TARGET(wine_path) {
    using namespace zode;
    using namespace zode::fuzz;
    const std::string_view windows = input.substr(0, input.find('\n'));
    const fs::path prefix = fresh_scratch_dir() / "prefix";
    const fs::path dosdevices = prefix / "dosdevices";
    for (const char* dir : {"drive_c/Games/Tanki/win64", "drive_c/users/Steamuser/AppData/Roaming/Lesta",
                            "drive_c/users/Public/AppData/Local", "drive_c/ProgramData", "dosdevices"})
        fs::create_directories(prefix / dir);
    std::string mounts;
    for (const auto& part : split_parts(input)) {
        if (part.name == "mounts") mounts = replaced(part.bytes, "$ROOT", prefix.string());
        if (part.name == "system.reg") std::ofstream(prefix / "system.reg", std::ios::binary) << part.bytes;
        if (part.name != "dosdevices") continue;
        std::size_t pos = 0;
        for (int links = 0; pos < part.bytes.size() && links < 16; ++links) {
            std::size_t end = std::min(part.bytes.find('\n', pos), part.bytes.size());
            std::string_view line = std::string_view(part.bytes).substr(pos, end - pos);
            pos = end + 1;
            auto space = line.find(' ');
            std::string name(line.substr(0, space));
            if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
                name.find('\0') != std::string::npos)
                continue;
            std::error_code ec;
            fs::create_directory_symlink(below(prefix, space == std::string_view::npos ? "" : line.substr(space + 1)),
                                         dosdevices / name, ec);
        }
    }

    // The answer lies on the named drive, never above it.
    auto unix = platform::wine_to_unix(prefix, windows);
    if (unix) {
        auto [p, d] = std::ranges::mismatch(*unix, dosdevices);
        check(d == dosdevices.end(), "{} leads to {}, outside dosdevices", windows, unix->string());
        check(p != unix->end() && platform::fold_case(p->string()) == platform::fold_case(windows.substr(
                                                                          windows.find(':') - 1, 2)),
              "{} leads to {}, not onto its drive", windows, unix->string());
        for (++p; p != unix->end(); ++p) check(*p != ".." && *p != "." && !p->empty(), "{} leads to {}", windows, unix->string());

        check(platform::wine_to_unix(prefix, "\\\\?\\" + std::string(windows)) == unix || windows.starts_with("\\"),
              "the verbatim form of {} leads elsewhere", windows);
        std::string slashes(windows);
        std::ranges::replace(slashes, '/', '\\');
        check(platform::wine_to_unix(prefix, slashes) == unix, "{} with backslashes leads elsewhere", windows);
        auto info = platform::entry_info(*unix);
        if (info && info->kind != platform::EntryKind::Missing && names_apart(dosdevices))
            check(platform::wine_to_unix(prefix, swapped_case(windows)) == unix, "{} in another case leads elsewhere",
                  windows);
    }

    const auto opened = platform::open_wine_prefix(prefix);
    const auto table = platform::MountTable::parse(mounts);
    const auto roots = platform::wine_drive_roots(opened, table);
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const fs::path& root = roots[i];
        check(root.parent_path() == dosdevices && is_drive_name(root.filename().string()), "drive root {}", root.string());
        check(std::find(roots.begin() + i + 1, roots.end(), root) == roots.end(), "drive {} twice", root.string());
        std::error_code ec;
        fs::path target = fs::read_symlink(root, ec);
        if (!ec) {
            if (target.is_relative()) target = dosdevices / target;
            check(!table.on_network(target.lexically_normal()), "drive {} on a share", root.string());
        }
    }
    const fs::path drive_c = prefix / "drive_c";
    for (const auto& folder : platform::wine_known_folders(prefix)) {
        auto [p, d] = std::ranges::mismatch(folder, drive_c);
        check(d == drive_c.end(), "known folder {} outside drive_c", folder.string());
    }
    return unix.has_value();
}
