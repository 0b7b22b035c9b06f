#pragma once

// The install state of one game folder: state.json under the launcher folder,
// re-checked on every load, plus the packages copied into the version folder
// by hand.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config_data/owned_data.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "package/package.hpp"

namespace zode {

struct GameClient;

// One installed mod; the key of its map entry is the mod id.
struct Installed {
    std::string version;       // is_game_version
    std::string game_version;  // is_version_folder
    std::string file;          // "mods/{game_version}/{id}_{version}.mtmod" (manual copies: as found)
    std::string sha256;        // lower case once loaded
    std::optional<std::vector<std::string>> owned_data;
    std::optional<std::vector<DataGroup>> data_groups;

    friend bool operator==(const Installed&, const Installed&) = default;
};

struct State {
    // Stored in state.json, in key order.
    std::uint32_t schema = 1;
    std::map<std::string, Installed> installed;
    std::map<std::string, Installed> pending;
    bool notifications = true;  // the default state's value; a file without the key reads false
    bool auto_update = false;
    std::map<std::string, bool> per_mod_auto;  // read, never written back
    std::map<std::string, std::string> seen;   // id -> version last installed by apply_plan

    // Filled by the folder scan only.
    std::vector<std::string> unreadable_packages;  // file names, in scan order
    std::set<std::string> manual_ids;              // adopted copies; also in `installed`
    std::map<std::string, PackageMeta> observed_packages;

    friend bool operator==(const State&, const State&) = default;
};

inline constexpr std::string_view kStatePath = "mods/configs/marivento/verdalio/state.json";
inline constexpr std::uint64_t kMaxStateBytes = 2'097'152;
inline constexpr std::size_t kMaxStateRecords = 500;
inline constexpr std::uint32_t kMaxStateSchema = 4;
inline constexpr std::size_t kMaxVersionFolderEntries = 2'000;
inline constexpr std::uint64_t kManualScanBudget = 536'870'912;  // 512 MiB

// The state used when the game folder has no state.json.
State default_state();

// state.json, every record re-checked, then the manual scan of the client's
// version folder. Changes nothing on disk.
Result<State> load_install_state(const GameClient& client);
// The same from a game root and its game version.
Result<State> load_install_state_at(const std::filesystem::path& root, std::string_view game_version);

// The strict reader of state.json text (no re-checks): "struct State".
Result<State> parse_state_json(std::string_view text);
// The re-checks of every stored record (ids, paths, digests, data).
Status recheck_state_records(State& state);

// state.json bytes: pretty, manual copies left out, per_mod_auto never written.
Result<std::string> serialise_state(const State& state);
// check_mod_data_ownership of every installed, then pending, record with owned_data.
Status check_data_ownership(const State& state);

// An Installed record as JSON (the keys in order; absent data left out).
json::Ordered installed_to_json(const Installed& record);
// The compact form used by manual-observed.json.
std::string installed_compact(const Installed& record);
// "struct Installed"; unknown keys refused.
Result<Installed> installed_from_json(const json::Value& value);

}  // namespace zode
