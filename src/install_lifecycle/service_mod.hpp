#pragma once

// The notifier service mod that runs inside the game: installed with the first
// user mod, kept current, replacing the older service mod, removed with the
// last user mod.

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
#include "install/service_mods.hpp"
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

bool mentions_service_mod(const std::set<std::string>& a, const std::set<std::string>& b);
void installed_service_ids(const std::map<std::string, Installed>& installed, std::set<std::string>& target);
void remove_service_mods(std::vector<RemovalEntry>& removals);

bool is_service_release_for(std::string_view game_version, const ModRelease& release);
std::optional<ModRelease> pick_service_release(const Catalog& catalog, std::string_view game_version);
// The mod, its dependencies and the service mod all have releases for the version.
bool release_chain_supports(const Catalog& catalog, std::string_view game_version, std::string_view id);

UpdateReadiness split_installed_by_game_version(const GameClient& client, const Catalog& catalog, const State& state);

bool service_mod_needs_install(const Installed* record, const ModRelease& release, const GameClient& client);
// The notifier plan is due for this folder.
bool notifier_needs_update(const GameClient& client, const Catalog& catalog, const State& state);


}  // namespace zode
