/*
 * Holds the service mod rules that the plan makers apply around build_plan. pick_service_release
 * chooses the catalog's service release for a game version. release_chain_supports,
 * split_installed_by_game_version and notifier_needs_update all build on that choice, so a game
 * version without a service release leaves every mod waiting and no notifier plan due. The
 * remaining helpers find, collect or drop service ids in the sets and lists a plan is made from.
 * Nothing here writes to the folder; only the kind of a mod's file is looked at.
 */
#include "install_lifecycle/service_mod.hpp"

#include <algorithm>

#include "core/mod_id.hpp"
#include "core/version.hpp"
#include "platform/checked_files.hpp"
#include "platform/files.hpp"

namespace zode {

namespace {

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

bool mentions_service_mod(const std::set<std::string>& a, const std::set<std::string>& b) {
    auto any = [](const std::set<std::string>& s) { return std::any_of(s.begin(), s.end(), [](const auto& id) { return is_service_id(id); }); };
    return any(a) || any(b);
}

// Adds to target without clearing it.
void installed_service_ids(const std::map<std::string, Installed>& installed, std::set<std::string>& target) {
    for (const auto& [id, record] : installed)
        if (is_service_id(id)) target.insert(id);
}

void remove_service_mods(std::vector<RemovalEntry>& removals) {
    std::erase_if(removals, [](const RemovalEntry& e) { return is_service_id(e.id); });
}

bool is_service_release_for(std::string_view game_version, const ModRelease& release) {
    return is_service_id(release.id) && contains(release.game_versions, game_version);
}

std::optional<ModRelease> pick_service_release(const Catalog& catalog, std::string_view game_version) {
    const ModRelease* best = nullptr;
    for (const auto& release : catalog.mods) {
        if (!is_service_release_for(game_version, release)) continue;
        // ">=": among equally ranked releases the last in catalog order wins.
        if (!best || cmp_service_releases(release, *best) >= 0) best = &release;
    }
    if (!best) return std::nullopt;
    return *best;
}

// Walks the mod and the service release depth first through their dependencies. The seen set
// visits each id once, so shared dependencies and cycles such as A needing B needing A end. A
// release missing from the catalog, one lacking the game version, or a service release with
// dependencies fails the chain.
bool release_chain_supports(const Catalog& catalog, std::string_view game_version, std::string_view id) {
    auto service = pick_service_release(catalog, game_version);
    if (!service) return false;
    std::vector<std::string> stack = {std::string(id), service->id};
    std::set<std::string> seen;
    while (!stack.empty()) {
        std::string current = std::move(stack.back());
        stack.pop_back();
        if (!seen.insert(current).second) continue;
        auto release = find_release(catalog, current);
        if (!release) return false;
        if (!contains(release->game_versions, game_version)) return false;
        if (is_service_id(current) && !release->dependencies.empty()) return false;
        for (const auto& dependency : release->dependencies) stack.push_back(dependency);
    }
    return true;
}

UpdateReadiness split_installed_by_game_version(const GameClient& client, const Catalog& catalog, const State& state) {
    UpdateReadiness readiness;
    for (const auto& [id, record] : state.installed) {
        if (record.game_version == client.version) continue;
        // Counts every record of another game version, service mods included, though service ids
        // never land in ready or waiting; an id both pending and outdated is sorted only once.
        ++readiness.outdated_count;
        readiness.outdated_versions.insert(record.game_version);
    }
    auto sort_in = [&](const std::string& id) {
        if (is_service_id(id)) return;
        if (release_chain_supports(catalog, client.version, id))
            readiness.ready.insert(id);
        else
            readiness.waiting.insert(id);
    };
    for (const auto& [id, record] : state.pending) sort_in(id);
    for (const auto& [id, record] : state.installed)
        if (record.game_version != client.version) sort_in(id);
    return readiness;
}

// Needs install when there is no record, the release is newer, or the hash differs at the same
// version. Otherwise it is true only for an entry that entry_info reports and that is not a
// regular file; a path safe_join rejects gives false.
bool service_mod_needs_install(const Installed* record, const ModRelease& release, const GameClient& client) {
    if (!record) return true;
    if (version_greater(release.version, record->version)) return true;
    if (release.version == record->version && release.sha256 != record->sha256) return true;
    auto path = safe_join(client.root, record->file);
    if (!path) return false;
    auto info = platform::entry_info(*path);
    return info && info->kind != platform::EntryKind::File;
}

// Checks run in order. Any pending mod, any record of another game version or no installed user
// mod rules the plan out, and so does a missing service release, a test release or one with
// dependencies.
bool notifier_needs_update(const GameClient& client, const Catalog& catalog, const State& state) {
    if (!state.pending.empty()) return false;
    if (std::any_of(state.installed.begin(), state.installed.end(),
                    [&](const auto& entry) { return entry.second.game_version != client.version; }))
        return false;
    if (std::none_of(state.installed.begin(), state.installed.end(),
                     [](const auto& entry) { return !is_service_id(entry.first); }))
        return false;
    auto release = pick_service_release(catalog, client.version);
    if (!release || release->release_status == ReleaseStatus::Test) return false;
    if (!release->dependencies.empty()) return false;
    bool notifier_installed = state.installed.contains(std::string(ServiceModIds::notifier));
    // The legacy release never replaces an installed notifier, while a chosen notifier always
    // replaces an installed legacy mod, and a service id held as manual is always taken over.
    if (release->id == ServiceModIds::legacy && notifier_installed) return false;
    if (state.manual_ids.contains(release->id)) return true;
    if (release->id == ServiceModIds::notifier && state.installed.contains(std::string(ServiceModIds::legacy)))
        return true;
    auto record = state.installed.find(release->id);
    return service_mod_needs_install(record == state.installed.end() ? nullptr : &record->second, *release, client);
}

}  // namespace zode
