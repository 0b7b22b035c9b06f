/*
 * Tests the catalog model: how rebuild_catalog_view merges the signed repository with the install
 * state into catalog_view and local_only_ids, how search and the cached catalog_listing filter
 * that view, and the update predicates, the selection toggles and the display helpers. Each test
 * starts from test::bare_app, writes ManagerApp fields directly and then calls one free function.
 * The functions share the app's state, so later calls see what earlier ones wrote. A change to the
 * install state reaches the cached listing through mark_view_changed, or when it changes a filter
 * count.
 */
#include <gtest/gtest.h>

#include "gui/model/catalog_view.hpp"
#include "support/model_fixture.hpp"
#include "self_update/self_update.hpp"

namespace zode::gui {
namespace {

using test::kOtherVersion;
using test::kVersion;
using test::record_of;
using test::release;

using test::kRadio;
using test::kSkin;
// Sorts between the notifier's id and kRadio's, which lets the local entries in RebuildCatalogView
// show their id order.
const std::string kPanel = "marivento.panel";
using test::kNotifier;

// Keeps the view's order, so each comparison checks the sort as well as the membership.
std::vector<std::string> ids_of(const Catalog& view) {
    std::vector<std::string> ids;
    for (const auto& m : view.mods) ids.push_back(m.id);
    return ids;
}

// ---- rebuild ----

TEST(RebuildCatalogView, InstalledModTheViewLacksIsCopiedFromTheFullCatalog) {
    auto app = test::bare_app();
    // The installed release is a test release: the view leaves it out, the full catalog still holds it.
    ModRelease old_radio = release(kRadio, "1.0.0");
    old_radio.release_status = ReleaseStatus::Test;
    old_radio.name = "Радио из каталога";
    old_radio.icon = "icons/radio.png";
    app->signed_repository = test::repository_with({old_radio, release(kSkin)});
    app->game_client = test::client();
    app->install_state.installed[kRadio] = record_of(old_radio);

    rebuild_catalog_view(*app);

    // The catalog's own entry comes first and the copied installed mod follows it.
    EXPECT_EQ(ids_of(app->catalog_view), (std::vector<std::string>{kSkin, kRadio}));
    // The whole release is copied, including the catalog name and icon, rather than rebuilt from
    // the record.
    EXPECT_EQ(app->catalog_view.mods[1], old_radio);
    // A copied entry counts as local-only even though the full catalog knows it.
    EXPECT_EQ(app->local_only_ids, std::set<std::string>{kRadio});
    // Local-only entries can never be selected for an update.
    EXPECT_FALSE(can_update(*app, app->catalog_view.mods[1]));
}

TEST(RebuildCatalogView, LocalEntriesFromTheStateWhenTheCatalogLacksTheRelease) {
    auto app = test::bare_app();
    app->signed_repository = test::repository_with({release(kSkin)});
    app->game_client = test::client();
    // Unobserved: only the record speaks for it.
    Installed radio{.version = "2.0.0", .game_version = kVersion, .file = "mods/1.2.3.4/marivento.radio_2.0.0.mtmod",
                    .sha256 = std::string(64, 'b')};
    // No observed package exists for radio, so every text field falls back to the record or to
    // fixed wording.
    app->install_state.installed[kRadio] = radio;
    // Observed in the mods folder: its meta.xml names it.
    Installed panel = radio;
    // Panel shares radio's record except for the file, which has no folder part.
    panel.file = "panel.mtmod";
    app->install_state.installed[kPanel] = panel;
    app->install_state.observed_packages[kPanel] =
        PackageMeta{.id = kPanel, .version = "2.0.0", .name = "Панель", .description = "Из пакета", .author = "Автор"};

    rebuild_catalog_view(*app);

    // The catalog entries come first, then the local entries in id order: "marivento.panel" sorts
    // before "marivento.radio".
    ASSERT_EQ(ids_of(app->catalog_view), (std::vector<std::string>{kSkin, kPanel, kRadio}));
    const ModRelease& from_record = app->catalog_view.mods[2];
    // With no package meta, the name falls back to the id.
    EXPECT_EQ(from_record.name, kRadio);
    EXPECT_EQ(from_record.description, "Установленный пакет. Информация из локального журнала.");
    EXPECT_EQ(from_record.author, "");
    EXPECT_EQ(from_record.category, "Локальная установка");
    // The record holds no size, so bytes stays zero.
    EXPECT_EQ(from_record.bytes, 0u);
    // The only supported game version is the one the record was installed for.
    EXPECT_EQ(from_record.game_versions, std::vector<std::string>{kVersion});
    EXPECT_EQ(from_record.filename, "marivento.radio_2.0.0.mtmod");
    EXPECT_EQ(from_record.sha256, radio.sha256);
    EXPECT_EQ(from_record.release_status, ReleaseStatus::Release);
    EXPECT_FALSE(from_record.icon);

    const ModRelease& observed = app->catalog_view.mods[1];
    EXPECT_EQ(observed.name, "Панель");
    EXPECT_EQ(observed.description, "Из пакета");
    EXPECT_EQ(observed.author, "Автор");
    EXPECT_EQ(observed.filename, "panel.mtmod");  // no "/": the whole text
    // Both local entries are local-only, whether or not a package was observed.
    EXPECT_EQ(app->local_only_ids, (std::set<std::string>{kPanel, kRadio}));
}

TEST(RebuildCatalogView, PendingRecordIsListedAndOutdated) {
    auto app = test::bare_app();
    // An empty repository is still a catalog, unlike the missing one in the next test.
    app->signed_repository = test::repository_with({});
    app->game_client = test::client();
    // A pending record is listed like an installed one, here recorded for the other game version.
    app->install_state.pending[kRadio] = record_of(release(kRadio), kOtherVersion);

    rebuild_catalog_view(*app);

    ASSERT_EQ(ids_of(app->catalog_view), std::vector<std::string>{kRadio});
    EXPECT_TRUE(app->local_only_ids.contains(kRadio));
    // A pending mod always reads as outdated, so the user is offered a reinstall.
    EXPECT_TRUE(is_outdated(*app, app->catalog_view.mods[0]));
}

TEST(RebuildCatalogView, WithoutCatalogAndSelectionRepair) {
    // Both ids sort after the notifier's, so the service entry comes first in the view.
    const std::string xray = "marivento.xray", zoom = "marivento.zoom";
    struct Case {
        const char* what;
        bool preview;
        bool repository;
        std::string selected;
        std::vector<std::string> ids_after;
        std::string selected_after;
    };
    const Case cases[] = {
        {"no catalog outside preview: empty list, nothing selected", false, false, xray, {}, ""},
        {"preview keeps the sample catalog", true, false, zoom, {xray, zoom}, zoom},
        {"a listed selection stays", false, true, zoom, {kNotifier, xray, zoom}, zoom},
        {"a selection no longer listed moves past the service mod", false, true, "marivento.gone",
         {kNotifier, xray, zoom}, xray},
    };
    for (const auto& c : cases) {
        auto app = test::bare_app();
        app->options.preview = c.preview;
        // The repository lists the ids out of order, and the rebuilt view sorts them by id.
        if (c.repository)
            app->signed_repository = test::repository_with({release(zoom), release(kNotifier), release(xray)});
        // This is the view left by an earlier rebuild; only preview mode keeps it when there is no
        // repository.
        app->catalog_view.mods = {release(xray), release(zoom)};
        app->catalog_view.schema = 3;
        app->selected_mod = c.selected;
        rebuild_catalog_view(*app);
        EXPECT_EQ(ids_of(app->catalog_view), c.ids_after) << c.what;
        // A selection that is no longer listed moves to the first listed entry after the service
        // mod, here xray.
        EXPECT_EQ(app->selected_mod, c.selected_after) << c.what;
        if (!c.preview && !c.repository) {
            EXPECT_EQ(app->catalog_view, Catalog{}) << c.what;
        }
    }
}

// ---- search ----

TEST(MatchesSearch, QueriesAgainstOneRelease) {
    ModRelease r = release(kRadio);
    // The name ends with "Радио" and the description begins with "Музыка", so the joined text
    // contains "радио музыка".
    r.name = "Боевое Радио";
    r.description = "Музыка в бою";
    r.author = "marivento";
    r.category = "Звук";
    r.tags = {"Музыка", "ТЕГ", "тегов-много"};
    struct Case {
        const char* search;
        bool matches;
        const char* why;
    };
    const Case cases[] = {
        {"", true, "an empty query lists everything"},
        {"   ", true, "blanks are an empty query"},
        {"#", false, "a lone number sign lists nothing"},
        {"#   ", false, "a number sign with blanks lists nothing"},
        {"#  тег", true, "the tag after the sign is trimmed and compared in any case"},
        {"#Тег", true, "the tag's case does not matter"},
        {"#тегов", false, "a tag only beginning with the query is no match"},
        {"#музыка в", false, "a tag query never searches the texts"},
        {"радио музыка", true, "a match across the end of the name and the start of the description"},
        {"БОЕВОЕ", true, "capital Cyrillic matches lower case"},
        {"\u00a0радио\u2003", true, "a no-break space and an em space are trimmed"},
        {"звук музыка тег", true, "category and tags follow each other, joined by blanks"},
        {"marivento.radio", true, "the id is searched"},
        {"скины", false, "an absent word"},
    };
    for (const auto& c : cases) {
        auto app = test::bare_app();
        // The view must hold r so that catalog_listing has the one entry to keep or drop.
        app->catalog_view.mods = {r};
        app->search_text = c.search;
        EXPECT_EQ(matches_search(*app, r), c.matches) << c.why;
        // The cached list of the catalog screen gives the same answer.
        EXPECT_EQ(catalog_listing(*app).visible.size(), c.matches ? 1u : 0u) << c.why;
    }
}

TEST(CatalogListing, FollowsTheSearchTheFilterAndTheState) {
    auto app = test::bare_app();
    ModRelease radio = release(kRadio), skin = release(kSkin), panel = release(kPanel);
    radio.name = "Радио";
    skin.name = "Шкурки";
    panel.name = "Панель радио";
    // The notifier sits in the view but is never shown or counted.
    app->catalog_view.mods = {release(kNotifier), radio, skin, panel};

    // catalog_listing returns indices into catalog_view.mods, so they are mapped back to ids here.
    auto visible_ids = [&] {
        std::vector<std::string> ids;
        for (auto i : catalog_listing(*app).visible) ids.push_back(app->catalog_view.mods[i].id);
        return ids;
    };
    EXPECT_EQ(visible_ids(), (std::vector<std::string>{kRadio, kSkin, kPanel}));  // never the notifier
    // The counts follow kListFilters: All, Installed, Updates, NotInstalled. The notifier is left
    // out, so the result is 3, 0, 0, 3.
    EXPECT_EQ(catalog_listing(*app).counts, (std::array<std::size_t, 4>{3, 0, 0, 3}));

    app->search_text = "РАДИО";
    // The match ignores case, and it also finds "радио" inside panel's name.
    EXPECT_EQ(visible_ids(), (std::vector<std::string>{kRadio, kPanel}));

    app->install_state.installed[kPanel] = record_of(panel);
    // Announces the change so that the cached listing is rebuilt.
    mark_view_changed(*app);
    // Panel is installed at its own version: it counts as installed but not as an update, and it
    // leaves NotInstalled.
    EXPECT_EQ(catalog_listing(*app).counts, (std::array<std::size_t, 4>{3, 1, 0, 2}));
    app->search_text = "";
    app->list_filter = ListFilter::NotInstalled;
    EXPECT_EQ(visible_ids(), (std::vector<std::string>{kRadio, kSkin}));

    // A change the caller forgot to announce still shows when it changes a count.
    app->install_state.installed[kRadio] = record_of(radio);
    // Radio's install moves it from NotInstalled to Installed, and that count change alone
    // refreshes the cache.
    EXPECT_EQ(visible_ids(), std::vector<std::string>{kSkin});
}

// A chip is active only when the trimmed search is "#" followed by the whole tag, in any case.
TEST(TagChip, ActiveExactlyForItsOwnQuery) {
    auto app = test::bare_app();
    for (const auto& [search, tag, active] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"#Музыка", "музыка", true},
             {"  #MUSIC ", "Music", true},
             {"#Музыка ночью", "Музыка", false},
             {"Музыка", "Музыка", false},
             {"#Муз", "Музыка", false},
         }) {
        app->search_text = search;
        EXPECT_EQ(tag_chip_active(*app, tag), active) << search << " / " << tag;
    }
    search_by_tag(*app, "Звук");
    // search_by_tag writes the tag query with no blanks around it.
    EXPECT_EQ(app->search_text, "#Звук");
}

// ---- filters and predicates ----

TEST(ListFilter, UpdatesShowOnlySelectableOutdatedInstalledMods) {
    auto app = test::bare_app();
    app->game_client = test::client();
    ModRelease outdated = release("marivento.outdated", "2.0.0");
    ModRelease current = release("marivento.current");
    ModRelease absent = release("marivento.absent", "2.0.0");
    ModRelease local = release("marivento.local", "2.0.0");
    // This release supports only kOtherVersion, while the open folder runs kVersion.
    ModRelease other_version = release("marivento.other", "2.0.0", {kOtherVersion});
    ModRelease notifier = release(kNotifier, "2.0.0");
    app->catalog_view.mods = {outdated, current, absent, local, other_version, notifier};
    // Each of these is recorded at 1.0.0, below its 2.0.0 release.
    for (const auto* r : {&outdated, &local, &other_version, &notifier})
        app->install_state.installed[r->id] = record_of(release(r->id, "1.0.0"));
    app->install_state.installed[current.id] = record_of(current);
    // Marked local-only directly, with no rebuild.
    app->local_only_ids = {local.id};

    struct Case {
        const ModRelease& r;
        std::array<bool, 4> matches;  // All, Installed, Updates, NotInstalled
        const char* why;
    };
    const Case cases[] = {
        {outdated, {true, true, true, false}, "installed, selectable, older"},
        {current, {true, true, false, false}, "installed and current"},
        {absent, {true, false, false, true}, "not installed: never an update"},
        {local, {true, true, false, false}, "local-only: cannot be selected for an update"},
        {other_version, {true, true, false, false}, "the release does not support the open game version"},
        {notifier, {false, false, false, false}, "the notifier is never listed"},
    };
    // Walks kListFilters in the same order as each case's matches array.
    for (const auto& c : cases)
        for (std::size_t f = 0; f < kListFilters.size(); ++f)
            EXPECT_EQ(list_filter_matches(*app, c.r, kListFilters[f]), c.matches[f]) << c.why << " filter " << f;
}

TEST(CanUpdateAndIsOutdated, WithAndWithoutAFolder) {
    // Supports only kVersion. Cases without a folder leave game_client unset, so there is no game
    // version to compare.
    ModRelease r = release(kRadio, "1.0.0", {kVersion});
    struct Case {
        const char* what;
        std::function<void(ManagerApp&, ModRelease&)> setup;
        bool folder;
        bool can_update;
        bool outdated;
    };
    // Builds a setup step that records rel at another version or game version, with the digest
    // replaced only when sha is given.
    auto install = [](std::string version, std::string game, std::string sha = {}) {
        return [=](ManagerApp& app, ModRelease& rel) {
            Installed rec = record_of(rel, game);
            rec.version = version;
            if (!sha.empty()) rec.sha256 = sha;
            app.install_state.installed[rel.id] = rec;
        };
    };
    // Without a folder a release for another game version can still be selected, but a changed
    // game version no longer makes it outdated. Test and local-only releases can never be
    // selected.
    const Case cases[] = {
        {"not installed", [](ManagerApp&, ModRelease&) {}, true, true, false},
        {"pending", [](ManagerApp& a, ModRelease& rel) { a.install_state.pending[rel.id] = record_of(rel); }, true,
         true, true},
        {"older installed", install("0.9.0", kVersion), true, true, true},
        {"newer installed", install("1.1.0", kVersion), true, true, false},
        {"same version, other digest", install("1.0.0", kVersion, std::string(64, 'c')), true, true, true},
        {"same release for another game version, folder open", install("1.0.0", kOtherVersion), true, true, true},
        {"same release for another game version, no folder", install("1.0.0", kOtherVersion), false, true, false},
        {"release for another game version, folder open",
         [](ManagerApp&, ModRelease& rel) { rel.game_versions = {kOtherVersion}; }, true, false, false},
        {"release for another game version, no folder",
         [](ManagerApp&, ModRelease& rel) { rel.game_versions = {kOtherVersion}; }, false, true, false},
        {"test release", [](ManagerApp&, ModRelease& rel) { rel.release_status = ReleaseStatus::Test; }, false,
         false, false},
        {"local-only", [](ManagerApp& a, ModRelease& rel) { a.local_only_ids.insert(rel.id); }, false, false,
         false},
    };
    for (const auto& c : cases) {
        auto app = test::bare_app();
        // Each case gets its own copy, because setups edit the release.
        ModRelease rel = r;
        if (c.folder) app->game_client = test::client();
        c.setup(*app, rel);
        EXPECT_EQ(can_update(*app, rel), c.can_update) << c.what;
        EXPECT_EQ(is_outdated(*app, rel), c.outdated) << c.what;
    }
}

TEST(ModsWithUpdates, OneEntryPerIdInIdOrderWithTheGreatestVersion) {
    auto app = test::bare_app();
    app->game_client = test::client();
    // Three skin releases are listed, and only the greatest, 1.7.0, is reported. Panel is not
    // installed, and the unsupported release does not fit the open game version, so neither is
    // listed.
    app->catalog_view.mods = {release(kSkin, "1.5.0"), release(kSkin, "1.7.0"), release(kSkin, "1.6.0"),
                              release(kRadio, "2.0.0"), release(kPanel, "2.0.0"),
                              release("marivento.unsupported", "2.0.0", {kOtherVersion})};
    for (const auto& id : {kSkin, kRadio, std::string("marivento.unsupported")})
        app->install_state.installed[id] = record_of(release(id, "1.0.0"));

    auto updates = mods_with_updates(*app);

    ASSERT_EQ(updates.size(), 2u);
    // Entries come in id order, not in view order.
    EXPECT_EQ(updates[0].id, kRadio);
    EXPECT_EQ(updates[1].id, kSkin);
    EXPECT_EQ(updates[1].version, "1.7.0");
}

TEST(ModsWithUpdates, TheNotifierCountsWhenItsPlanIsDue) {
    auto app = test::bare_app();
    app->game_client = test::client();
    ModRelease notifier = release(kNotifier, "1.0.0");
    app->catalog_view.mods = {notifier, release(kRadio)};
    app->install_state.installed[kRadio] = record_of(release(kRadio));
    // The recorded package is missing from the folder, so the notifier must be installed again.
    app->install_state.installed[kNotifier] = record_of(notifier);

    // The notifier appears even though its recorded version equals the catalog's, because its plan
    // is due.
    auto updates = mods_with_updates(*app);

    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].id, kNotifier);
}

TEST(NewerAppRelease, TheReleaseTheSelfUpdateInstalls) {
    // Picks whichever of the two platforms is not the running one.
    const std::string other_platform = kReleasePlatform == "linux-x64" ? "windows-x64" : "linux-x64";
    auto launcher = [](std::string platform, std::string version, std::string artifact) {
        return LauncherRelease{.platform = platform, .version = version, .artifact = artifact};
    };
    const std::string own(kReleasePlatform);
    struct Case {
        const char* what;
        std::vector<LauncherRelease> releases;
        bool developer;
        std::optional<std::string> artifact;
    };
    // The greatest version wins and a tie goes to the later entry. Other platforms and versions
    // not above kRunningVersion are skipped, and a developer edition is never offered one.
    const Case cases[] = {
        {"two newer: the greatest, not the first",
         {launcher(own, "9.0.0", "a"), launcher(own, "9.1.0", "b"), launcher(own, "0.0.1", "c")}, false, "b"},
        {"two equal greatest: the last", {launcher(own, "9.1.0", "a"), launcher(own, "9.1.0", "b")}, false, "b"},
        {"only another platform", {launcher(other_platform, "9.0.0", "a")}, false, std::nullopt},
        {"nothing newer", {launcher(own, std::string(kRunningVersion), "a")}, false, std::nullopt},
        {"developer edition", {launcher(own, "9.0.0", "a")}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto app = test::bare_app();
        app->catalog_view.launcher = c.releases;
        app->options.developer = c.developer;
        auto chosen = newer_app_release(*app);
        // Compares by artifact, which tells apart releases that share a version.
        EXPECT_EQ(chosen ? std::optional(chosen->artifact) : std::nullopt, c.artifact) << c.what;
    }
}

// ---- selection ----

TEST(ToggleSelection, MarksCancelsAndRefuses) {
    auto app = test::bare_app();
    app->game_client = test::client();
    ModRelease installed = release(kRadio), pending = release(kPanel), fresh = release(kSkin);
    ModRelease unsupported = release("marivento.unsupported", "1.0.0", {kOtherVersion});
    app->install_state.installed[kRadio] = record_of(installed);
    app->install_state.pending[kPanel] = record_of(pending);
    // Seeded so the test can show that unmarking drops the removal choices.
    app->removal_choices[kRadio] = {"settings"};

    // An installed mod toggles into to_remove, not into to_install.
    toggle_selection(*app, installed);
    EXPECT_EQ(app->selection.to_remove, std::set<std::string>{kRadio});
    toggle_selection(*app, installed);
    EXPECT_TRUE(app->selection.to_remove.empty()) << "an installed mod toggled twice is unmarked";
    EXPECT_FALSE(app->removal_choices.contains(kRadio)) << "and its data choices are dropped";

    toggle_selection(*app, pending);
    EXPECT_EQ(app->selection.to_remove, std::set<std::string>{kPanel}) << "a pending mod is marked for removal";

    // A release for another game version cannot be selected, so the toggle does nothing.
    toggle_selection(*app, unsupported);
    EXPECT_TRUE(app->selection.to_install.empty()) << "a mod that cannot be selected stays unmarked";

    toggle_selection(*app, fresh);
    EXPECT_EQ(app->selection.to_install, std::set<std::string>{kSkin});
    // While busy every toggle is ignored, in both directions.
    app->busy = true;
    toggle_selection(*app, fresh);
    toggle_selection(*app, installed);
    EXPECT_EQ(app->selection.to_install, std::set<std::string>{kSkin}) << "nothing changes while busy";
    EXPECT_EQ(app->selection.to_remove, std::set<std::string>{kPanel});
    app->busy = false;
    toggle_selection(*app, fresh);
    EXPECT_TRUE(app->selection.to_install.empty());
}

TEST(ClearSelection, ForgetsTheChoiceThePlanAndTheDialogs) {
    auto app = test::bare_app();
    app->selection.to_install = {kRadio};
    app->selection.to_remove = {kSkin};
    app->removal_choices[kSkin] = {"cache"};
    app->pending_plan = Plan{};
    // All four dialog and mode flags are set, so the clear has to reset each one.
    app->plan_dialog_open = app->updating_mode = app->removal_options_open = app->updates_dialog_open = true;
    clear_selection(*app);
    EXPECT_EQ(app->selection, ModSelection{});
    EXPECT_TRUE(app->removal_choices.empty());
    EXPECT_FALSE(app->pending_plan);
    EXPECT_FALSE(app->plan_dialog_open || app->updating_mode || app->removal_options_open || app->updates_dialog_open);
}

// ---- display ----

TEST(StripMakerPrefix, OnlyTheExactTwelveBytes) {
    // Only the exact case-sensitive "marivento / " at the very start, 9 plus 3 bytes, is removed.
    // A missing blank, another case or a later position leaves the name as it is.
    for (const auto& [name, shown] : std::vector<std::pair<std::string, std::string>>{
             {"marivento / Радио", "Радио"},
             {"marivento / ", ""},
             {"Marivento / Радио", "Marivento / Радио"},
             {"marivento /Радио", "marivento /Радио"},
             {"marivento", "marivento"},
             {"Радио marivento / ", "Радио marivento / "},
         }) {
        ModRelease r;
        r.name = name;
        EXPECT_EQ(strip_maker_prefix(r), shown) << name;
    }
}

// Looks first for the view entry's name, then for an observed package's name, and falls back to
// the id.
TEST(FindCatalogEntry, ViewThenObservedPackageThenId) {
    auto app = test::bare_app();
    ModRelease radio = release(kRadio);
    radio.name = "Радио";
    app->catalog_view.mods = {radio};
    app->install_state.observed_packages[kSkin] = PackageMeta{.id = kSkin, .name = "Шкурки"};
    EXPECT_EQ(find_catalog_entry(*app, kRadio), "Радио");
    EXPECT_EQ(find_catalog_entry(*app, kSkin), "Шкурки");
    EXPECT_EQ(find_catalog_entry(*app, kPanel), kPanel);
}

}  // namespace
}  // namespace zode::gui
