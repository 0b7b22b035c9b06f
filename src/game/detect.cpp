#include "game/detect.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <string_view>

#include "core/path_text.hpp"
#include "core/text.hpp"
#include "game/xml.hpp"
#include "preferences/profile.hpp"
#include "platform/files.hpp"
#include "platform/names.hpp"
#include "platform/registry.hpp"
#include "platform/system.hpp"

namespace zode {

namespace {

namespace fs = std::filesystem;
using platform::EntryKind;

constexpr auto kScanTime = std::chrono::seconds(5);
constexpr size_t kMaxCandidates = 512;
constexpr size_t kMaxVisited = 6'000;
constexpr size_t kMaxQueue = 6'000;
constexpr int kMaxExpandedDepth = 7;
constexpr size_t kMaxEntriesPerFolder = 512;
constexpr size_t kMaxConfigFiles = 96;
constexpr uint64_t kConfigFileAllowance = 262'144;
constexpr uint64_t kMaxConfigBytes = 2'097'152;
constexpr size_t kMaxElementsPerFile = 2'048;
constexpr size_t kMaxInstallValues = 128;
constexpr size_t kMaxSubkeys = 2'000;
constexpr size_t kMaxConfirmed = 64;
constexpr int kDriveLetters = 26;

constexpr std::array<std::string_view, 14> kFixedFolders = {
    "Tanki",          "Tanki_CT",        "Games/Tanki_CT",    "Games/World_of_Tanks_CT", "World_of_Tanks_RU",
    "Games/Tanki",    "Games",           "Games/World_of_Tanks_RU", "Games/Mir_Tankov", "Games/MirTanks",
    "Games/World_of_Tanks", "Lesta/Games", "Program Files/Lesta", "Program Files (x86)/Lesta"};
constexpr std::array<std::string_view, 5> kLauncherFolders = {"Lesta", "Lesta Game Center", "LestaGameCenter",
                                                              "Lesta Games", "Wargaming.net/GameCenter"};
constexpr std::array<std::string_view, 2> kUninstallKeys = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"};
constexpr std::array<const char*, 3> kLauncherVariables = {"APPDATA", "PROGRAMDATA", "LOCALAPPDATA"};
constexpr std::array<std::string_view, 3> kDisplayNameWords = {"мир танков", "world of tanks", "lesta"};
constexpr std::array<std::string_view, 7> kNeverEntered = {"res", "res_mods", "mods", "cache", "caches", ".git",
                                                           "node_modules"};
constexpr std::array<std::string_view, 3> kConfigSuffixes = {".xml", ".wgc", ".lgc"};
constexpr std::array<std::string_view, 7> kInstallPathKeys = {
    "path", "install_path", "installation_path", "game_path", "installPath", "installationPath", "installLocation"};

template <size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& values) {
    return std::find(values.begin(), values.end(), text) != values.end();
}

bool names_the_game(std::string_view display_name) {
    const std::string lower = text::unicode_lower(display_name);
    return std::any_of(kDisplayNameWords.begin(), kDisplayNameWords.end(),
                       [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

// Names in another letter case are looked for among this many entries of a
// folder, as the scan lists folders.
const platform::NameSearch kFolderSearch{kMaxEntriesPerFolder, {}};

fs::path resolve_in_folders(const fs::path& base, std::string_view relative) {
    return platform::resolve_name(base, relative, platform::NameMatch::Ascii, kFolderSearch);
}

bool holds_version_xml(const fs::path& folder, const platform::NameSearch& search) {
    auto info = platform::entry_info_follow(platform::resolve_name(folder, "version.xml", platform::NameMatch::Ascii, search));
    return info && info->kind == EntryKind::File;
}

bool is_folder(const fs::path& path) {
    auto info = platform::entry_info_follow(path);
    return info && info->kind == EntryKind::Directory;
}

bool within(const fs::path& path, const fs::path& base) {
    auto [b, p] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
    return b == base.end();
}

std::string_view trim_install_value(std::string_view value) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!value.empty() && space(value.front())) value.remove_prefix(1);
    while (!value.empty() && space(value.back())) value.remove_suffix(1);
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    return value;
}

struct QueuedFolder {
    fs::path folder;
    int depth = 0;
};

class Scan {
public:
    Scan(const DetectionStart& start, const SteadyNow& now)
        : start_(start), now_(now), search_{kMaxEntriesPerFolder, [this] { return expired(); }} {}
    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;

    std::set<fs::path> run() {
        deadline_ = now_() + kScanTime;
        take_start_folders();
        while (!queue_.empty()) {
            QueuedFolder item = std::move(queue_.front());
            queue_.pop_front();
            if (visited_.size() >= kMaxVisited) continue;
            if (expired()) break;
            if (!visited_.insert(item.folder).second) continue;
            if (holds_version_xml(item.folder, search_) && inspect_client(item.folder)) {
                found_.insert(item.folder);
                continue;
            }
            if (item.depth > kMaxExpandedDepth) continue;
            expand(item);
        }
        return std::move(found_);
    }

private:
    bool expired() const { return now_() >= deadline_; }

    void take_start_folders() {
        size_t taken = 0;
        for (const auto& candidate : start_.candidates) {
            if (taken++ >= kMaxCandidates || expired()) break;
            auto root = find_game_root(candidate, search_);
            auto folder = platform::canonical_path(root ? *root : candidate);
            if (folder && is_folder(*folder)) queue_.push_back({std::move(*folder), 0});
        }
    }

    void expand(const QueuedFolder& item) {
        auto entries = platform::list_directory_bounded(item.folder, search_.limit, search_.stop);
        if (!entries) return;
        for (const auto& entry : *entries) {
            std::string lower = text::unicode_lower(entry.name);
            if (entry.kind == EntryKind::Directory) {
                fs::path child = item.folder / path_from_utf8(entry.name);
                if (!is_one_of(lower, kNeverEntered) && queue_.size() <= kMaxQueue - 1 && !start_.mounts.on_network(child))
                    queue_.push_back({std::move(child), item.depth + 1});
            } else if (entry.kind == EntryKind::File) {
                bool config = std::any_of(kConfigSuffixes.begin(), kConfigSuffixes.end(),
                                          [&](std::string_view s) { return lower.ends_with(s); });
                if (config && files_read_ < kMaxConfigFiles && bytes_read_ + kConfigFileAllowance <= kMaxConfigBytes)
                    read_launcher_file(item.folder / path_from_utf8(entry.name));
            }
            // Links and junctions are never followed.
        }
    }

    void read_launcher_file(const fs::path& file) {
        ++files_read_;
        auto text = read_xml_bounded(file);
        if (!text) return;
        bytes_read_ += text->size();
        auto doc = game::parse_xml(*text);
        if (!doc) return;
        size_t elements = 0;
        xml::for_each_element(**doc, [&](const pugi::xml_node& element) {
            if (elements++ >= kMaxElementsPerFile || values_taken_ >= kMaxInstallValues || expired()) return false;
            for (std::string_view key : kInstallPathKeys) {
                std::string_view value;
                bool present = false;
                if (key == element.name()) {
                    value = game::element_text(element);
                    present = !value.empty();
                } else if (auto attribute = element.attribute(std::string(key).c_str())) {
                    value = attribute.value();
                    present = true;
                }
                if (!present) continue;
                ++values_taken_;
                follow_install_path(file, trim_install_value(value));
                if (values_taken_ >= kMaxInstallValues) return false;
            }
            return true;
        });
    }

    // This system's absolute paths are taken as they are; on Linux, Windows
    // paths through the prefix that holds the file.
    std::optional<fs::path> native_path(const fs::path& file, std::string_view value) const {
        fs::path path = path_from_utf8(value);
        if (path.is_absolute()) return path;
        for (const auto& prefix : start_.prefixes)
            if (within(file, prefix)) return platform::wine_to_unix(prefix, value);
        return std::nullopt;
    }

    void follow_install_path(const fs::path& file, std::string_view value) {
        auto path = native_path(file, value);
        if (!path) return;
        auto folder = platform::canonical_path(*path);
        if (!folder || !is_folder(*folder) || !holds_version_xml(*folder, search_)) return;
        if (queue_.size() > kMaxQueue - 1) queue_.pop_back();
        queue_.push_front({std::move(*folder), 0});
    }

    const DetectionStart& start_;
    const SteadyNow& now_;
    std::chrono::steady_clock::time_point deadline_;
    // What the scan reads of a folder: bounded, and nothing past the deadline.
    const platform::NameSearch search_;
    std::deque<QueuedFolder> queue_;
    std::set<fs::path> visited_;
    std::set<fs::path> found_;
    size_t files_read_ = 0;
    uint64_t bytes_read_ = 0;
    size_t values_taken_ = 0;
};

}  // namespace

void add_preference_candidates(DetectionStart& start, const Preferences& preferences) {
    start.confirmed.insert(start.confirmed.end(), preferences.confirmed_games.begin(), preferences.confirmed_games.end());
    if (preferences.game && preferences.lesta_confirmed) start.confirmed.push_back(*preferences.game);
    start.candidates.insert(preferences.known_games.begin(), preferences.known_games.end());
    if (preferences.game) start.candidates.insert(*preferences.game);
}

void add_registry_candidates(DetectionStart& start, const platform::WinePrefix& prefix) {
    for (const auto* hive : {&prefix.user, &prefix.machine}) {
        if (!*hive) continue;
        const platform::RegistryHive& registry = **hive;
        for (std::string_view key : kUninstallKeys) {
            for (const std::string& view : {std::string(key), platform::registry_32_bit_key(registry, key)}) {
                if (!registry.has_key(view)) continue;
                for (const auto& name : registry.subkeys(view, kMaxSubkeys)) {
                    std::string entry = view + "\\" + name;
                    if (!names_the_game(registry.string_value(entry, "DisplayName").value_or(""))) continue;
                    auto location = registry.string_value(entry, "InstallLocation");
                    if (!location) continue;
                    if (auto path = platform::wine_to_unix(prefix.path, *location)) start.candidates.insert(*path);
                }
            }
        }
    }
}

void add_system_registry_candidates(DetectionStart& start) {
    using platform::RegistryRoot;
    using platform::RegistryView;
    for (RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
        for (std::string_view key : kUninstallKeys) {
            for (RegistryView view : {RegistryView::Bits64, RegistryView::Bits32}) {
                auto uninstall = platform::RegistryKey::open(root, key, view);
                if (!uninstall) continue;
                for (const auto& name : uninstall->subkey_names(kMaxSubkeys)) {
                    auto entry = uninstall->subkey(name);
                    if (!entry || !names_the_game(entry->string_value("DisplayName").value_or(""))) continue;
                    if (auto location = entry->string_value("InstallLocation"))
                        start.candidates.insert(path_from_utf8(*location));
                }
            }
        }
    }
}

std::vector<fs::path> system_drive_roots() {
    std::vector<fs::path> roots;
    const std::uint32_t mask = platform::logical_drive_mask();
    for (int n = 0; n < kDriveLetters; ++n)
        if (auto root = platform::local_drive_root(mask, n)) roots.push_back(std::move(*root));
    return roots;
}

std::vector<fs::path> launcher_bases_from_environment() {
    std::vector<fs::path> bases;
    for (const char* name : kLauncherVariables)
        if (auto value = platform::environment(name); value && !value->empty()) bases.push_back(path_from_utf8(*value));
    return bases;
}

void add_drive_candidates(DetectionStart& start, const std::vector<fs::path>& drive_roots) {
    for (const auto& root : drive_roots)
        for (auto folder : kFixedFolders)
            if (!start.mounts.on_network(root / folder)) start.candidates.insert(resolve_in_folders(root, folder));
}

void add_launcher_candidates(DetectionStart& start, const std::vector<fs::path>& known_folders) {
    for (const auto& base : known_folders)
        for (auto folder : kLauncherFolders) start.candidates.insert(resolve_in_folders(base, folder));
}

DetectionStart detection_start_from_system() {
    DetectionStart start;
    start.mounts = platform::MountTable::read();
    if (auto profile = profile_folder()) {
        auto preferences = preferences_file(*profile);
        add_preference_candidates(start, load_preferences(preferences, preferences));
    }
    // This system's own registry and drive letters (Windows only) and
    // Windows' profile variables; then the Windows sides that Linux holds in
    // Wine prefixes (none on Windows), and Linux's own disks.
    add_system_registry_candidates(start);
    add_drive_candidates(start, system_drive_roots());
    add_launcher_candidates(start, launcher_bases_from_environment());
    auto prefixes = platform::find_wine_prefixes(platform::prefix_search_from_environment(), start.mounts);
    for (const auto& path : prefixes) {
        auto prefix = platform::open_wine_prefix(path, {kUninstallKeys.begin(), kUninstallKeys.end()});
        add_registry_candidates(start, prefix);
        add_drive_candidates(start, platform::wine_drive_roots(prefix, start.mounts));
        add_launcher_candidates(start, platform::wine_known_folders(path));
    }
    add_drive_candidates(start, start.mounts.local_disks());
    start.prefixes = std::move(prefixes);
    return start;
}

std::vector<GameClient> scan_for_clients(const DetectionStart& start, const SteadyNow& now) {
    std::set<fs::path> found = Scan(start, now).run();
    std::vector<GameClient> result;
    for (const auto& folder : found)
        if (auto client = inspect_client(folder); client && client->lesta_confirmed) result.push_back(std::move(*client));
    size_t confirmed = 0;
    for (const auto& folder : start.confirmed) {
        if (confirmed++ >= kMaxConfirmed) break;
        auto client = inspect_client(folder);
        if (!client) continue;
        client->lesta_confirmed = true;
        bool known = std::any_of(result.begin(), result.end(), [&](const GameClient& c) { return c.root == client->root; });
        if (!known) result.push_back(std::move(*client));
    }
    std::stable_sort(result.begin(), result.end(), [](const GameClient& a, const GameClient& b) {
        if (a.test_client != b.test_client) return !a.test_client;
        return a.root < b.root;
    });
    return result;
}

std::vector<GameClient> detect_clients() {
    return scan_for_clients(detection_start_from_system(), [] { return std::chrono::steady_clock::now(); });
}

}  // namespace zode
