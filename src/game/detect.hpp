#pragma once

// The pieces of client detection: where the start folders come from, and
// the bounded scan from them (its clock given, so that a test can run it out).

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "game/client.hpp"
#include "platform/mounts.hpp"
#include "platform/wine_prefix.hpp"
#include "preferences/preferences.hpp"

namespace zode {

struct DetectionStart {
    std::set<std::filesystem::path> candidates;    // sorted, duplicates merged
    std::vector<std::filesystem::path> confirmed;  // folders the user confirmed
    // Canonical Wine prefixes: Windows paths in launcher files found inside
    // one of them are read through its drives.
    std::vector<std::filesystem::path> prefixes;
    // Fixed folders and scanned subfolders on network shares are left alone:
    // their stat can hang past any deadline.
    platform::MountTable mounts;
};

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

void add_preference_candidates(DetectionStart& start, const Preferences& preferences);
// Uninstall entries of the game in both hives and both views of the prefix.
void add_registry_candidates(DetectionStart& start, const platform::WinePrefix& prefix);
// Uninstall entries of the game in both roots and both views of this
// system's own registry (Windows).
void add_system_registry_candidates(DetectionStart& start);
// The roots of the removable and fixed drives that have letters (Windows).
std::vector<std::filesystem::path> system_drive_roots();
// The values of APPDATA, PROGRAMDATA and LOCALAPPDATA that are set.
std::vector<std::filesystem::path> launcher_bases_from_environment();
// The fixed install folders under each drive root.
void add_drive_candidates(DetectionStart& start, const std::vector<std::filesystem::path>& drive_roots);
// The launchers' folders under each of APPDATA, PROGRAMDATA and LOCALAPPDATA.
void add_launcher_candidates(DetectionStart& start, const std::vector<std::filesystem::path>& known_folders);

// The preferences, this system's registry, drives and profile folders, every
// Wine prefix and the local disks of this machine.
DetectionStart detection_start_from_system();

// Scans from the start folders and inspects what it found and what was
// confirmed; the result as `detect_clients` gives it.
std::vector<GameClient> scan_for_clients(const DetectionStart& start, const SteadyNow& now);

}  // namespace zode
