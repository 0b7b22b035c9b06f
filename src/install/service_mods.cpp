/*
 * Ranks service releases against each other and answers questions about the install state's
 * service records. Each function only reads its arguments.
 */
#include "install/service_mods.hpp"

#include <algorithm>

#include "core/mod_id.hpp"
#include "core/version.hpp"

namespace zode {

int cmp_service_releases(const ModRelease& a, const ModRelease& b) {
    bool a_notifier = a.id == ServiceModIds::notifier;
    bool b_notifier = b.id == ServiceModIds::notifier;
    // Any notifier outranks any other id whatever the versions: notifier 0.1.0 against legacy
    // 9.0.0 gives 1.
    if (a_notifier != b_notifier) return a_notifier ? 1 : -1;
    if (a.id == b.id) {
        if (version_greater(a.version, b.version)) return 1;
        if (version_greater(b.version, a.version)) return -1;
    }
    // Two different non-notifier ids, or equal versions of one id, rank equal.
    return 0;
}

bool has_service_mod_installed(const State& state) {
    return std::any_of(state.installed.begin(), state.installed.end(),
                       [](const auto& entry) { return is_service_id(entry.first); });
}

bool has_manual_service_mod(const State& state) {
    return std::any_of(state.manual_ids.begin(), state.manual_ids.end(),
                       [](const std::string& id) { return is_service_id(id); });
}

std::optional<std::pair<std::string, Installed>> installed_record_for(const std::map<std::string, Installed>& installed,
                                                                      std::string_view game_version,
                                                                      std::string_view id) {
    auto it = installed.find(std::string(id));
    // A record for another game version counts as absent; a match is returned as a copy of its key
    // and record.
    if (it == installed.end() || it->second.game_version != game_version) return std::nullopt;
    return std::make_pair(it->first, it->second);
}

}  // namespace zode
