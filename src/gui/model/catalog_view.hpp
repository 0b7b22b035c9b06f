#pragma once

// The list of mods every screen works from, and what the screens ask of it.
// Main thread only; nothing here blocks or touches the disk or the network.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.hpp"
#include "gui/model/app.hpp"
#include "gui/model/catalog_search.hpp"

namespace zode::gui {

// The card of an installed mod that the catalog lacks.
ModRelease local_entry(const ManagerApp& app, const std::string& id, const Installed& record);

// The visible releases for the open game version plus entries for installed
// and pending mods the view lacks; repairs `selected_mod`.
void rebuild_catalog_view(ManagerApp& app);

bool list_filter_matches(const ManagerApp& app, const ModRelease& release, ListFilter filter);
// The current list filter and the search text together.
bool matches_search(const ManagerApp& app, const ModRelease& release);
// The same over the whole view, cached between frames; with the four counts.
// Keeps `selected_mod` on the list: none when it is empty, else its first
// entry unless the selected one is listed.
const CatalogListing& catalog_listing(ManagerApp& app);
// A tag chip is highlighted while the search is exactly that tag's query.
bool tag_chip_active(ManagerApp& app, std::string_view tag);

// Test releases may be listed and selected (never in this edition).
bool test_releases_allowed(const ManagerApp& app);
bool can_update(const ManagerApp& app, const ModRelease& release);
bool is_outdated(const ManagerApp& app, const ModRelease& release);
std::vector<ModRelease> mods_with_updates(const ManagerApp& app);
// The same and the open folder's readiness, cached between frames for the footer.
const UpdatesCache& current_updates(ManagerApp& app);
// What "Обновить приложение" installs.
std::optional<LauncherRelease> newer_app_release(const ManagerApp& app);

void toggle_selection(ManagerApp& app, const ModRelease& release);
void clear_selection(ManagerApp& app);

std::string find_catalog_entry(const ManagerApp& app, std::string_view id);
std::string strip_maker_prefix(const ModRelease& release);
void search_by_tag(ManagerApp& app, std::string_view tag);

}  // namespace zode::gui
