#pragma once

// The Windows side of this machine as Wine sees it: the prefixes in the usual
// places, their drives and known folders, and the mapping of their Windows paths.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mounts.hpp"
#include "platform/wine_registry.hpp"

namespace zode::platform {

namespace fs = std::filesystem;

struct PrefixSearch {
    std::optional<fs::path> home;
    std::optional<fs::path> wineprefix;  // $WINEPREFIX
};
// From $HOME and $WINEPREFIX; nothing on Windows, which has no Linux side to
// look into (under Wine it is the inside of a prefix).
PrefixSearch prefix_search_from_environment();

// The library folders named by the "path" entries of Steam's
// libraryfolders.vdf, at most 16; only absolute ones.
std::vector<fs::path> steam_library_paths(std::string_view vdf);
// The prefixes named by the "prefix:" lines of a Lutris game configuration
// (.yml): absolute ones, and "~/" ones below `home`.
std::vector<fs::path> lutris_prefix_paths(std::string_view yml, const fs::path& home);

// Canonical prefix folders (holding system.reg or dosdevices), at most 64:
// $WINEPREFIX, ~/.wine, the Steam compatibility prefixes of the Steam roots
// and their library folders, and the Lutris prefixes (its game configurations
// and ~/Games).
std::vector<fs::path> find_wine_prefixes(const PrefixSearch& search, const MountTable& mounts);

struct WinePrefix {
    fs::path path;
    std::optional<RegistryHive> machine;  // system.reg
    std::optional<RegistryHive> user;     // user.reg
};
// The registry keys kept are `keys` (every key when empty) and the drive types.
WinePrefix open_wine_prefix(const fs::path& path, const std::vector<std::string>& keys = {});

// The Linux path of a Windows path ("C:\Games\Tanki", also in the verbatim
// form) through the prefix's dosdevices, each name found as Windows would.
// Network (UNC) and relative paths give nothing.
std::optional<fs::path> wine_to_unix(const fs::path& prefix, std::string_view windows_path);

// Drive roots of the prefix whose type is fixed or removable (dosdevices
// letters; types from HKLM\Software\Wine\Drives, fixed when unset). A drive
// whose link leads onto a network file system is left out.
std::vector<fs::path> wine_drive_roots(const WinePrefix& prefix, const MountTable& mounts);

// APPDATA, LOCALAPPDATA and PROGRAMDATA of the prefix (every user folder).
std::vector<fs::path> wine_known_folders(const fs::path& prefix);

}  // namespace zode::platform
