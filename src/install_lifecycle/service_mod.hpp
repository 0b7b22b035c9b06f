#pragma once

// The notifier service mod that runs inside the game: installed with the first
// user mod, kept current, replacing the older service mod, removed with the
// last user mod. And the plan makers every caller uses.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/catalog.hpp"
#include "core/error.hpp"
#include "core/mod_id.hpp"
#include "game/client.hpp"
#include "install/plan.hpp"
#include "install/state.hpp"

namespace zode {

// The window's update counters.
struct UpdateReadiness {
    std::set<std::string> outdated_versions;  // other game versions of installed mods
    std::uint64_t outdated_count = 0;         // installed records of another game version
    std::set<std::string> ready;              // a supported release chain exists
    std::set<std::string> waiting;            // not yet

    friend bool operator==(const UpdateReadiness&, const UpdateReadiness&) = default;
};

inline constexpr std::uint64_t kServiceScanBudget = 268'435'456;  // 256 MiB

bool mentions_service_mod(const std::set<std::string>& a, const std::set<std::string>& b);
void installed_service_ids(const std::map<std::string, Installed>& installed, std::set<std::string>& target);
void remove_service_mods(std::vector<RemovalEntry>& removals);

bool is_service_release_for(std::string_view game_version, const ModRelease& release);
// <0, 0, >0 as a ranks below, equal to, above b.
int cmp_service_releases(const ModRelease& a, const ModRelease& b);
std::optional<ModRelease> pick_service_release(const Catalog& catalog, std::string_view game_version);
// The mod, its dependencies and the service mod all have releases for the version.
bool release_chain_supports(const Catalog& catalog, std::string_view game_version, std::string_view id);

UpdateReadiness split_installed_by_game_version(const GameClient& client, const Catalog& catalog, const State& state);

bool service_mod_needs_install(const Installed* record, const ModRelease& release, const GameClient& client);
// The notifier plan is due for this folder.
bool notifier_needs_update(const GameClient& client, const Catalog& catalog, const State& state);

bool has_service_mod_installed(const State& state);
bool has_manual_service_mod(const State& state);
std::optional<std::pair<std::string, Installed>> installed_record_for(const std::map<std::string, Installed>& installed,
                                                                      std::string_view game_version,
                                                                      std::string_view id);

// Service packages lying in the version folder other than `release`'s own:
// relative path -> digest.
Result<std::map<std::string, std::string>> scan_service_packages(const GameClient& client,
                                                                 const ModRelease* release);

Result<Plan> prepare_install(const GameClient& client, const Catalog& catalog, const ModSelection& selection);
Result<Plan> prepare_update_plan(const GameClient& client, const Catalog& catalog);
Result<Plan> prepare_notifier(const GameClient& client, const Catalog& catalog);

}  // namespace zode
