/*
 * Finds Wine prefixes on the Linux side and maps their Windows paths to Linux ones.
 * find_wine_prefixes gathers candidate folders from $WINEPREFIX, ~/.wine, the compatdata folders
 * of each Steam root and of the library folders its libraryfolders.vdf names, Lutris .yml
 * configurations and ~/Games. It then keeps only those holding system.reg or dosdevices, canonical
 * and without duplicates. open_wine_prefix loads a prefix's two registry hives, wine_drive_roots
 * uses the machine hive's drive types to choose dosdevices letters, and wine_to_unix resolves a
 * drive-letter path through dosdevices. Listings and reads go through bounded helpers, and several
 * steps ask the mount table first so that network file systems are not touched.
 */
#include "platform/wine_prefix.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "core/path_text.hpp"
#include "platform/files.hpp"
#include "platform/names.hpp"
#include "platform/system.hpp"

namespace zode::platform {

namespace {

// Machine-hive key whose values give each drive letter's type; open_wine_prefix adds it to any key
// filter, and wine_drive_roots reads it.
constexpr std::string_view kWineDrivesKey = "Software\\Wine\\Drives";
// Caps on the number of results and listed entries and on the size of files read, so a huge folder
// or file cannot make the search unbounded.
constexpr std::size_t kMaxPrefixes = 64;
constexpr std::size_t kMaxCompatEntries = 256;
constexpr std::size_t kMaxSteamLibraries = 16;
constexpr std::size_t kMaxLutrisConfigs = 64;
constexpr std::size_t kMaxGamesEntries = 64;
constexpr std::size_t kMaxUsers = 32;
constexpr std::uint64_t kMaxConfigBytes = 65'536;
constexpr std::uint64_t kMaxVdfBytes = 262'144;

// Follows links, so a symlinked prefix or marker still counts; a missing or unreadable entry gives
// false.
bool is_kind(const fs::path& path, EntryKind kind) {
    auto info = entry_info_follow(path);
    return info && info->kind == kind;
}

// Either marker is enough, so a prefix with dosdevices but no system.reg yet still qualifies.
bool is_prefix(const fs::path& path) {
    return is_kind(path / "system.reg", EntryKind::File) || is_kind(path / "dosdevices", EntryKind::Directory);
}

// Keeps only the text of a bounded read that follows links; the error is dropped and the caller
// just skips the file.
std::optional<std::string> read_small(const fs::path& path, std::uint64_t limit) {
    auto text = read_file_bounded(path, limit, OpenOptions{.follow_links = true});
    if (!text) return std::nullopt;
    return std::move(*text);
}

// Splits on '\n' only and leaves '\r' for trim; "a\nb\n" gives "a" and "b" with no empty last
// line, while "a\n\nb" keeps the empty middle one.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A failed listing yields nothing, so a missing folder is simply passed over; sorting by name
// makes the order of results independent of the directory's own order.
std::vector<DirEntry> entries(const fs::path& dir, std::size_t limit) {
    auto listed = list_directory_bounded(dir, limit);
    if (!listed) return {};
    std::sort(listed->begin(), listed->end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return std::move(*listed);
}

// A missing or oversized libraryfolders.vdf gives no extra libraries; the root itself is still
// searched by the caller.
std::vector<fs::path> steam_libraries(const fs::path& root) {
    auto text = read_small(root / "steamapps/libraryfolders.vdf", kMaxVdfBytes);
    return text ? steam_library_paths(*text) : std::vector<fs::path>{};
}

// Only regular .yml files are read; a configuration that cannot be read is skipped, not reported.
std::vector<fs::path> lutris_prefixes(const fs::path& home, const fs::path& config_dir) {
    std::vector<fs::path> out;
    for (const auto& entry : entries(config_dir, kMaxLutrisConfigs)) {
        if (entry.kind != EntryKind::File || !entry.name.ends_with(".yml")) continue;
        auto text = read_small(config_dir / entry.name, kMaxConfigBytes);
        if (!text) continue;
        for (auto& prefix : lutris_prefix_paths(*text, home)) out.push_back(std::move(prefix));
    }
    return out;
}

}  // namespace

// A line such as "path"<tab>"/mnt/games/SteamLibrary" yields /mnt/games/SteamLibrary: the
// 6-character key is cut off, the rest trimmed and its surrounding quotes required.
std::vector<fs::path> steam_library_paths(std::string_view vdf) {
    std::vector<fs::path> out;
    for (auto line : lines_of(vdf)) {
        line = trim(line);
        if (!line.starts_with("\"path\"")) continue;
        line = trim(line.substr(6));
        if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
        std::string value;
        // Unescapes between the quotes: a backslash takes the next character literally, so "a\\b"
        // gives a\b; the check on i + 2 keeps an escape from swallowing the closing quote.
        for (size_t i = 1; i + 1 < line.size(); ++i) {
            if (line[i] == '\\' && i + 2 < line.size()) ++i;
            value += line[i];
        }
        // Only absolute paths are kept; the cap is checked after each line, so at most
        // kMaxSteamLibraries come back.
        if (!value.empty() && value.front() == '/') out.emplace_back(value);
        if (out.size() >= kMaxSteamLibraries) break;
    }
    return out;
}

// prefix: '~/Games/foo' gives home/Games/foo after the quotes are stripped; relative, empty or
// "~user" values are dropped.
std::vector<fs::path> lutris_prefix_paths(std::string_view yml, const fs::path& home) {
    std::vector<fs::path> out;
    for (auto line : lines_of(yml)) {
        line = trim(line);
        if (!line.starts_with("prefix:")) continue;
        std::string_view value = trim(line.substr(7));
        // Quotes are stripped only when the same quote opens and closes the value.
        if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (value.starts_with("~/")) out.push_back(home / std::string(value.substr(2)));
        else if (value.starts_with("/")) out.emplace_back(std::string(value));
    }
    return out;
}

std::vector<fs::path> find_wine_prefixes(const PrefixSearch& search, const MountTable& mounts) {
    std::vector<fs::path> candidates;
    // $WINEPREFIX comes first, so it keeps its place when the result cap is reached.
    if (search.wineprefix) candidates.push_back(*search.wineprefix);
    if (search.home) {
        const fs::path& home = *search.home;
        candidates.push_back(home / ".wine");
        std::vector<fs::path> roots;
        // Several of these Steam roots are often links to one folder, so each is canonicalised and
        // kept once; a root that cannot be canonicalised is skipped.
        for (const char* root : {".steam/steam", ".steam/root", ".local/share/Steam",
                                 ".var/app/com.valvesoftware.Steam/.local/share/Steam",
                                 ".var/app/com.valvesoftware.Steam/data/Steam"}) {
            auto canonical = canonical_path(home / root);
            if (canonical && std::find(roots.begin(), roots.end(), *canonical) == roots.end()) roots.push_back(*canonical);
        }
        std::vector<fs::path> libraries;
        // Each root is itself a library, followed by the libraries its libraryfolders.vdf names.
        for (const auto& root : roots) {
            libraries.push_back(root);
            for (auto& library : steam_libraries(root)) libraries.push_back(std::move(library));
        }
        std::set<fs::path> seen_libraries;
        for (const auto& library : libraries) {
            // A library on a network share could hang a listing.
            if (mounts.on_network(library) || !seen_libraries.insert(library).second) continue;
            // Each subfolder of compatdata is one game, whose prefix lies in its pfx folder.
            fs::path compat = library / "steamapps/compatdata";
            for (const auto& entry : entries(compat, kMaxCompatEntries))
                if (entry.kind == EntryKind::Directory) candidates.push_back(compat / entry.name / "pfx");
        }
        for (const char* dir : {".config/lutris/games", ".local/share/lutris/games"})
            for (auto& prefix : lutris_prefixes(home, home / dir)) candidates.push_back(std::move(prefix));
        // Subfolders of ~/Games are taken as prefixes themselves; the marker test below drops the
        // rest.
        for (const auto& entry : entries(home / "Games", kMaxGamesEntries))
            if (entry.kind == EntryKind::Directory) candidates.push_back(home / "Games" / entry.name);
    }
    std::vector<fs::path> out;
    for (const auto& candidate : candidates) {
        // The cap counts kept prefixes, not candidates, so rejected candidates do not use it up.
        if (out.size() >= kMaxPrefixes) break;
        // The network check comes before is_prefix so that no file on a share is stat'ed.
        if (mounts.on_network(candidate) || !is_prefix(candidate)) continue;
        // Canonical paths make one prefix reached through two links appear once; a candidate that
        // cannot be canonicalised is dropped.
        auto canonical = canonical_path(candidate);
        if (canonical && std::find(out.begin(), out.end(), *canonical) == out.end()) out.push_back(*canonical);
    }
    return out;
}

// With a non-empty filter, the drive-type key is added for system.reg only, so wine_drive_roots
// still sees drive types; an empty filter keeps every key. A hive that fails to load leaves its
// field empty.
WinePrefix open_wine_prefix(const fs::path& path, const std::vector<std::string>& keys) {
    WinePrefix prefix{path, std::nullopt, std::nullopt};
    std::vector<std::string> machine_keys = keys;
    if (!keys.empty()) machine_keys.push_back(std::string(kWineDrivesKey));
    if (auto hive = RegistryHive::load(path / "system.reg", machine_keys)) prefix.machine = std::move(*hive);
    if (auto hive = RegistryHive::load(path / "user.reg", keys)) prefix.user = std::move(*hive);
    return prefix;
}

// "\\?\C:\Games\..\Tanki\.\x" gives the name "Tanki/x" resolved under dosdevices/c:, since "." and
// empty parts vanish and ".." drops the part before it.
std::optional<fs::path> wine_to_unix(const fs::path& prefix, std::string_view windows_path) {
    std::string_view path = windows_path;
    // No Windows name holds a NUL; a path with one comes from a damaged value.
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    if (path.starts_with("\\\\?\\") || path.starts_with("\\??\\")) path.remove_prefix(4);
    auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // UNC paths such as \\server\share fail here, as their second character is not a colon.
    if (path.size() < 2 || !is_letter(path[0]) || path[1] != ':') return std::nullopt;
    if (path.size() > 2 && path[2] != '\\' && path[2] != '/') return std::nullopt;  // drive-relative
    // Setting bit 0x20 lowercases an ASCII letter, so "C:" and "c:" both look up "c:".
    char letter = static_cast<char>(path[0] | 0x20);
    std::vector<std::string> parts;
    size_t pos = 2;
    while (pos < path.size()) {
        size_t end = path.find_first_of("\\/", pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        // A ".." at the drive root stays at the root, so "C:\.." maps to the drive itself.
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.emplace_back(part);
    }
    std::string relative;
    for (const auto& part : parts) relative += (relative.empty() ? "" : "/") + part;
    fs::path drive = resolve_name(prefix / "dosdevices", std::string{letter, ':'});
    // A bare drive such as "C:" or "C:\" gives the drive folder itself.
    return relative.empty() ? drive : resolve_name(drive, relative, NameMatch::Unicode);
}

std::vector<fs::path> wine_drive_roots(const WinePrefix& prefix, const MountTable& mounts) {
    std::vector<fs::path> out;
    fs::path dosdevices = prefix.path / "dosdevices";
    for (const auto& entry : entries(dosdevices, 64)) {
        const std::string& name = entry.name;
        // Only two-character names like "c:" are drives; other dosdevices entries are skipped.
        if (name.size() != 2 || name[1] != ':' || !((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
            continue;
        if (entry.kind != EntryKind::Link && entry.kind != EntryKind::Directory) continue;
        std::string letter{static_cast<char>(name[0] | 0x20), ':'};
        // A drive whose type is missing, or a prefix without a machine hive, keeps the drive; any
        // set type other than hd or floppy drops it.
        if (prefix.machine) {
            auto type = prefix.machine->string_value(kWineDrivesKey, letter);
            if (type && *type != "hd" && *type != "floppy") continue;
        }
        fs::path drive = dosdevices / name;
        if (entry.kind == EntryKind::Link) {
            // Only the link is read here: its target may lie on a share whose stat could hang.
            std::error_code ec;
            // read_symlink reads the link itself without following it, and a failure skips the
            // drive.
            fs::path target = fs::read_symlink(drive, ec);
            if (ec) continue;
            // A relative target is taken from dosdevices, and lexically_normal resolves ".."
            // without touching the file system.
            if (target.is_relative()) target = dosdevices / target;
            if (mounts.on_network(target.lexically_normal())) continue;
        }
        out.push_back(std::move(drive));
    }
    return out;
}

// Each user folder contributes its Roaming and Local AppData, and ProgramData is added once for
// the whole prefix.
std::vector<fs::path> wine_known_folders(const fs::path& prefix) {
    std::vector<fs::path> out;
    fs::path drive_c = prefix / "drive_c";
    fs::path users = resolve_name(drive_c, "users");
    for (const auto& entry : entries(users, kMaxUsers)) {
        if (entry.kind != EntryKind::Directory) continue;
        out.push_back(resolve_name(users / entry.name, "AppData/Roaming"));
        out.push_back(resolve_name(users / entry.name, "AppData/Local"));
    }
    out.push_back(resolve_name(drive_c, "ProgramData"));
    return out;
}

}  // namespace zode::platform
