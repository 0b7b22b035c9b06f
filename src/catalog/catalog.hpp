#pragma once

// The catalog document of the repository: every mod release and every release
// of the application, accepted whole or refused whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace zode {

inline constexpr std::size_t kMaxCatalogBytes = 2'097'152;  // 2 MiB

// Test comes first: the JSON texts are "test" and "release".
enum class ReleaseStatus { Test, Release };

struct Video {
    std::string artifact;               // signed target name, ends with ".mp4"
    std::optional<std::string> poster;  // signed target name of the poster picture
    std::string title;

    friend bool operator==(const Video&, const Video&) = default;
};

struct ModRelease {
    std::string id;
    std::string name;
    std::string description;
    std::string author;
    std::string version;
    std::vector<std::string> game_versions;
    std::vector<std::string> test_game_versions;
    std::string artifact;  // signed target name of the package
    std::string filename;  // "{id}_{version}.mtmod"
    std::string sha256;    // lower-case hex, whatever case the document used
    std::uint64_t bytes = 0;
    std::string category;
    std::vector<std::string> tags;
    std::optional<std::string> icon;
    std::string published;
    std::vector<std::string> changelog;
    std::vector<std::string> screenshots;
    std::vector<Video> videos;
    std::vector<std::string> dependencies;
    std::vector<std::string> conflicts;
    ReleaseStatus release_status = ReleaseStatus::Release;
    bool for_new_game = false;

    friend bool operator==(const ModRelease&, const ModRelease&) = default;
};

// One release of the application itself.
struct LauncherRelease {
    std::string platform;  // "windows-x64" or "linux-x64"
    std::string version;
    std::string artifact;
    std::string sha256;    // lower-case hex
    std::uint64_t bytes = 0;
    std::vector<std::string> changelog;

    friend bool operator==(const LauncherRelease&, const LauncherRelease&) = default;
};

struct Catalog {
    std::uint32_t schema = 0;
    std::string title;
    std::vector<ModRelease> mods;  // in catalog order
    std::vector<LauncherRelease> launcher;

    friend bool operator==(const Catalog&, const Catalog&) = default;
};

// Reads and checks the whole document (object or array form of every record).
// Pure: no I/O.
Result<Catalog> parse_catalog(std::string_view bytes);

// The first release with exactly this id, or "Мод {} не найден".
Result<ModRelease> find_release(const Catalog& catalog, std::string_view id);

// One release per mod as the user sees it for the given client version (none
// when no game folder is open); both service mods share the notifier's entry.
// Gives a new catalog with the same schema, title and launcher releases.
Catalog visible_releases(const Catalog& catalog, std::optional<std::string_view> game_version, bool include_test);

}  // namespace zode
