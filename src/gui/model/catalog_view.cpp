/*
 * Builds the mod list every screen draws from and answers what the screens ask of it.
 * rebuild_catalog_view takes the signed repository's visible releases, appends cards for installed
 * and pending mods the view lacks (recording their ids in local_only_ids), repairs the selection
 * and marks the view changed. catalog_listing and current_updates keep per-entry search texts,
 * filter bits, counts and the update list in the app's caches, rebuilding them only when a
 * fingerprint of the view differs from the one they were built for. can_update and is_outdated
 * feed the Updates filter, the update list and the selection toggles.
 */
#include "gui/model/catalog_view.hpp"

#include <algorithm>
#include <map>

#include "core/version.hpp"
#include "core/mod_id.hpp"
#include "install_lifecycle/service_mod.hpp"
#include "self_update/self_update.hpp"

namespace zode::gui {

namespace {

// A linear scan; append_missing calls it once per record, so the cost grows with records times
// view entries.
bool view_has(const Catalog& view, const std::string& id) {
    return std::ranges::any_of(view.mods, [&](const ModRelease& m) { return m.id == id; });
}

// Id, version and hash must all agree, so a record whose hash differs from every catalog release
// of its version gets a local card instead.
const ModRelease* same_release(const Catalog& catalog, const std::string& id, const Installed& record) {
    for (const auto& release : catalog.mods)
        if (release.id == id && release.version == record.version && release.sha256 == record.sha256)
            return &release;
    return nullptr;
}

// For each record the view lacks, pushes the signed catalog's identical release if there is one,
// else a local card; either way the id lands in local_only_ids, which makes can_update refuse it.
// Since the pushed entry then passes view_has, an id that is both installed and pending is
// appended only once.
void append_missing(ManagerApp& app, const std::map<std::string, Installed>& records) {
    for (const auto& [id, record] : records) {
        if (view_has(app.catalog_view, id)) continue;
        app.local_only_ids.insert(id);
        const ModRelease* known =
            app.signed_repository ? same_release(app.signed_repository->catalog, id, record) : nullptr;
        app.catalog_view.mods.push_back(known ? *known : local_entry(app, id, record));
    }
}

// The sizes back up the revision: a change to the installed, pending or local sets that left
// view_revision alone still differs here, and the game version and test flag change which entries
// pass the filters.
ViewFingerprint fingerprint(const ManagerApp& app) {
    return ViewFingerprint{
        .revision = app.view_revision,
        .mods = app.catalog_view.mods.size(),
        .installed = app.install_state.installed.size(),
        .pending = app.install_state.pending.size(),
        .local_only = app.local_only_ids.size(),
        .game_version = app.game_client ? std::optional(app.game_client->version) : std::nullopt,
        .test_releases = test_releases_allowed(app),
    };
}

// The bit position is the enum's value, and kListFilters lists the values in enum order, so bit n
// stands for kListFilters[n]: All 1, Installed 2, Updates 4, NotInstalled 8.
std::uint8_t filter_bit(ListFilter filter) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(filter)); }

// An unset source never equals the text, so the first call always parses; any new text marks the
// listing for refiltering.
void refresh_query(CatalogSearchCache& cache, const std::string& search_text) {
    if (cache.query_source == search_text) return;
    cache.query = parse_search_query(search_text);
    cache.trimmed_lower = lower_text(trim_text(search_text));
    cache.query_source = search_text;
    cache.listing_stale = true;
}

// The detail shows a listed mod, or none when nothing is listed.
void follow_visible_list(ManagerApp& app, const CatalogListing& listing) {
    // An empty list clears the selection.
    if (listing.visible.empty()) return select_mod(app, "");
    const auto& mods = app.catalog_view.mods;
    // The selection stays if any listed entry has its id; otherwise the first listed entry is
    // taken, e.g. visible {3, 7} with the selection at entry 5 selects mods[3].
    const bool listed =
        std::ranges::any_of(listing.visible, [&](std::size_t i) { return mods[i].id == app.selected_mod; });
    if (!listed) select_mod(app, mods[listing.visible.front()].id);
}

}  // namespace

// Observed package metadata supplies name, description and author when present; otherwise the id
// serves as name with fixed texts. The filename is what follows the last '/', e.g. "a/b/c.pkg"
// gives "c.pkg", and a path without a slash is kept whole. Zero bytes makes the meta line show no
// size, and only the record's own game version is listed.
ModRelease local_entry(const ManagerApp& app, const std::string& id, const Installed& record) {
    const auto observed = app.install_state.observed_packages.find(id);
    const PackageMeta* meta = observed == app.install_state.observed_packages.end() ? nullptr : &observed->second;
    ModRelease entry;
    entry.id = id;
    entry.name = meta ? meta->name : id;
    entry.description = meta ? meta->description : "Установленный пакет. Информация из локального журнала.";
    entry.author = meta ? meta->author : "";
    entry.version = record.version;
    entry.game_versions = {record.game_version};
    const auto slash = record.file.rfind('/');
    entry.filename = slash == std::string::npos ? record.file : record.file.substr(slash + 1);
    entry.sha256 = record.sha256;
    entry.category = "Локальная установка";
    entry.bytes = 0;
    entry.release_status = ReleaseStatus::Release;
    return entry;
}

// With a repository the view is its releases filtered by the open game version and the test flag;
// without one it is emptied, except in preview, where the current view is kept as it is.
void rebuild_catalog_view(ManagerApp& app) {
    if (app.signed_repository) {
        std::optional<std::string_view> version;
        if (app.game_client) version = app.game_client->version;
        app.catalog_view = visible_releases(app.signed_repository->catalog, version, test_releases_allowed(app));
    } else if (!app.options.preview) {
        app.catalog_view = Catalog{};
    }
    // Cleared first so the set holds exactly the entries this rebuild appends.
    app.local_only_ids.clear();
    append_missing(app, app.install_state.installed);
    append_missing(app, app.install_state.pending);

    // A selection the view no longer has moves to the first non-service entry, or to none when
    // there is none.
    if (!view_has(app.catalog_view, app.selected_mod)) {
        const auto first = std::ranges::find_if(app.catalog_view.mods, [](const ModRelease& m) {
            return !is_service_id(m.id);
        });
        app.selected_mod = first == app.catalog_view.mods.end() ? std::string() : first->id;
    }
    // Last, so the caches see the new revision only after the view is complete.
    mark_view_changed(app);
}

// Both the developer option and the user's preference are required.
bool test_releases_allowed(const ManagerApp& app) { return app.options.developer && app.preferences.include_test; }

bool list_filter_matches(const ManagerApp& app, const ModRelease& release, ListFilter filter) {
    // Service entries pass no filter, so they are never listed and never counted.
    if (is_service_id(release.id)) return false;
    const bool installed = app.install_state.installed.contains(release.id);
    switch (filter) {
        case ListFilter::All: return true;
        case ListFilter::Installed: return installed;
        case ListFilter::NotInstalled: return !installed;
        // A mod that is only pending never counts as an update here, since installed is required
        // first.
        case ListFilter::Updates: return installed && can_update(app, release) && is_outdated(app, release);
    }
    return false;
}

// The uncached form: it parses the query and builds the texts on every call, where catalog_listing
// does this work once per change.
bool matches_search(const ManagerApp& app, const ModRelease& release) {
    if (!list_filter_matches(app, release, app.list_filter)) return false;
    return query_matches(parse_search_query(app.search_text), search_texts(release));
}

// Four stages in order: per-entry texts and filter bits when the fingerprint changes, the query
// when the text changes, the visible indices when any of those or the filter changes, then the
// selection.
const CatalogListing& catalog_listing(ManagerApp& app) {
    auto& cache = app.search_cache;
    const ViewFingerprint now = fingerprint(app);
    if (cache.built_for != now) {
        const auto& mods = app.catalog_view.mods;
        cache.texts.clear();
        cache.texts.reserve(mods.size());
        // Assign rather than resize, so bits from the previous view do not survive; the counts
        // restart with them.
        cache.filter_bits.assign(mods.size(), 0);
        cache.listing.counts = {};
        for (std::size_t i = 0; i < mods.size(); ++i) {
            cache.texts.push_back(search_texts(mods[i]));
            for (std::size_t f = 0; f < kListFilters.size(); ++f) {
                if (!list_filter_matches(app, mods[i], kListFilters[f])) continue;
                cache.filter_bits[i] |= filter_bit(kListFilters[f]);
                // Counted by position in kListFilters, the chip order, and independent of the
                // search text, so every chip shows its full count.
                ++cache.listing.counts[f];
            }
        }
        cache.built_for = now;
        cache.listing_stale = true;
    }
    // Must run before the stale check, since a new query only sets the flag.
    refresh_query(cache, app.search_text);
    if (cache.listed_filter != app.list_filter) {
        cache.listed_filter = app.list_filter;
        cache.listing_stale = true;
    }
    if (cache.listing_stale) {
        const std::uint8_t bit = filter_bit(app.list_filter);
        const bool text_query = cache.query.kind == SearchQuery::Kind::Text;
        std::optional<TextSearcher> search;
        // A text query builds one searcher per refilter and runs it over every haystack; tag and
        // other kinds go through query_matches.
        if (text_query) search.emplace(cache.query.needle);
        cache.listing.visible.clear();
        for (std::size_t i = 0; i < cache.texts.size(); ++i) {
            if (!(cache.filter_bits[i] & bit)) continue;
            if (text_query ? (*search)(cache.texts[i].haystack) : query_matches(cache.query, cache.texts[i]))
                cache.listing.visible.push_back(i);
        }
        cache.listing_stale = false;
        // Forces the selection check below even when selected_mod is unchanged, because the list
        // it must stay on has changed.
        cache.followed_selection.reset();
    }
    // Every change of the list, whatever made it (typing, clearing, a filter
    // or tag chip, a new view), comes through here before anything is drawn
    // from it: the selection follows it in the same frame.
    if (cache.followed_selection != app.selected_mod) {
        follow_visible_list(app, cache.listing);
        // Recorded after following, so the check reruns only when the list or the selection
        // changes again.
        cache.followed_selection = app.selected_mod;
    }
    return cache.listing;
}

// Reads the cached trimmed, lower-cased text after refreshing it, so "  #UI " is active for the
// tag "Ui" in the same frame the text was typed.
bool tag_chip_active(ManagerApp& app, std::string_view tag) {
    refresh_query(app.search_cache, app.search_text);
    const auto& lowered = app.search_cache.trimmed_lower;
    return lowered.starts_with('#') && std::string_view(lowered).substr(1) == lower_text(tag);
}

// Local-only entries and, unless allowed, test releases are refused; with no game client open
// everything else qualifies, otherwise the release must list the client's exact version string.
bool can_update(const ManagerApp& app, const ModRelease& release) {
    if (app.local_only_ids.contains(release.id)) return false;
    if (release.release_status != ReleaseStatus::Release && !test_releases_allowed(app)) return false;
    if (!app.game_client) return true;
    return std::ranges::find(release.game_versions, app.game_client->version) != release.game_versions.end();
}

// Pending always counts as outdated. An installed mod is outdated for a newer version, for the
// same version with another hash, or when it was installed for a game version other than the open
// client's.
bool is_outdated(const ManagerApp& app, const ModRelease& release) {
    if (app.install_state.pending.contains(release.id)) return true;
    const auto found = app.install_state.installed.find(release.id);
    if (found == app.install_state.installed.end()) return false;
    const Installed& record = found->second;
    if (version_greater(release.version, record.version)) return true;
    if (release.version == record.version && release.sha256 != record.sha256) return true;
    return app.game_client && record.game_version != app.game_client->version;
}

// A service entry counts as installed whenever any service mod is installed, even under another
// id, and when it is not otherwise outdated notifier_needs_update decides. Several entries with
// one id keep the highest version, e.g. 1.2 and 1.3 keep 1.3; the map also sorts the result by id.
std::vector<ModRelease> mods_with_updates(const ManagerApp& app) {
    const bool service_installed = has_service_mod_installed(app.install_state);
    std::map<std::string, const ModRelease*> due;
    for (const auto& release : app.catalog_view.mods) {
        const bool service = is_service_id(release.id);
        const bool installed = app.install_state.installed.contains(release.id) || (service && service_installed);
        if (!installed || !can_update(app, release)) continue;
        bool needs = is_outdated(app, release);
        if (service && !needs && app.game_client)
            needs = notifier_needs_update(*app.game_client, app.catalog_view, app.install_state);
        if (!needs) continue;
        // try_emplace keeps the first pointer and a later one replaces it only when strictly
        // newer, so equal versions keep the earlier entry.
        auto [it, inserted] = due.try_emplace(release.id, &release);
        if (!inserted && version_greater(release.version, it->second->version)) it->second = &release;
    }
    std::vector<ModRelease> out;
    out.reserve(due.size());
    for (const auto& [id, release] : due) out.push_back(*release);
    return out;
}

// Its own built_for, so the footer cache and the listing cache rebuild independently of each
// other; readiness stays empty without an open game client.
const UpdatesCache& current_updates(ManagerApp& app) {
    auto& cache = app.updates_cache;
    const ViewFingerprint now = fingerprint(app);
    if (cache.built_for != now) {
        cache.mods = mods_with_updates(app);
        cache.readiness = app.game_client ? split_installed_by_game_version(*app.game_client, app.catalog_view,
                                                                            app.install_state)
                                          : UpdateReadiness{};
        cache.built_for = now;
    }
    return cache;
}

// Developer builds never offer an application update; otherwise whatever choose_launcher_release
// picks from the view's launcher entries, copied out.
std::optional<LauncherRelease> newer_app_release(const ManagerApp& app) {
    if (app.options.developer) return std::nullopt;
    const LauncherRelease* chosen = choose_launcher_release(app.catalog_view.launcher);
    if (!chosen) return std::nullopt;
    return *chosen;
}

// For an installed or pending mod the install choice and removal choices go, and the removal mark
// flips: erase returns 0 when nothing was marked, which triggers the insert. For an absent mod a
// second click drops the install choice, and a first one adds it only when can_update allows.
void toggle_selection(ManagerApp& app, const ModRelease& release) {
    if (app.busy) return;
    const std::string& id = release.id;
    if (app.install_state.installed.contains(id) || app.install_state.pending.contains(id)) {
        app.selection.to_install.erase(id);
        app.removal_choices.erase(id);
        if (!app.selection.to_remove.erase(id)) app.selection.to_remove.insert(id);
        return;
    }
    if (app.selection.to_install.erase(id)) return;
    if (can_update(app, release)) app.selection.to_install.insert(id);
}

// Drops the pending plan and closes every dialog built on the selection, so none keeps showing a
// plan for a selection that is gone.
void clear_selection(ManagerApp& app) {
    app.selection = ModSelection{};
    app.removal_choices.clear();
    app.pending_plan.reset();
    app.plan_dialog_open = false;
    app.updating_mode = false;
    app.removal_options_open = false;
    app.updates_dialog_open = false;
}

// Name lookup falls back from the view's release to the observed package and finally to the id
// itself.
std::string find_catalog_entry(const ManagerApp& app, std::string_view id) {
    if (auto release = find_release(app.catalog_view, id)) return release->name;
    const auto observed = app.install_state.observed_packages.find(std::string(id));
    if (observed != app.install_state.observed_packages.end()) return observed->second.name;
    return std::string(id);
}

// A name without the fixed prefix is returned unchanged.
std::string strip_maker_prefix(const ModRelease& release) {
    constexpr std::string_view prefix = "marivento / ";
    if (release.name.starts_with(prefix)) return release.name.substr(prefix.size());
    return release.name;
}

// The "#tag" form is what tag_chip_active compares against; the next catalog_listing call sees the
// changed text, reparses it and refilters.
void search_by_tag(ManagerApp& app, std::string_view tag) { app.search_text = fmt::format("#{}", tag); }

}  // namespace zode::gui
