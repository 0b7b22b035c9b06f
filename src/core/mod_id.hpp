#pragma once

// Mod ids and the two service mods.

#include <array>
#include <string_view>

namespace zode {

// The update notifier, then the older service mod that it replaces.
struct ServiceModIds {
    static constexpr std::string_view notifier = "marivento.trv_updates";
    static constexpr std::string_view legacy = "marivento.verdalio_updater";
    static constexpr std::array<std::string_view, 2> all = {notifier, legacy};
};
bool is_service_id(std::string_view id);

bool is_mod_id(std::string_view text);

}  // namespace zode
