#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "install_lifecycle/service_mod.hpp"
#include "support/install_fixture.hpp"

namespace zode::test {
namespace {


ModRelease release(std::string id, std::string version, std::vector<std::string> game_versions = {kGameVersion}) {
    ModRelease r;
    r.id = std::move(id);
    r.version = std::move(version);
    r.game_versions = std::move(game_versions);
    return r;
}

TEST(ServiceRelease, Pick) {
    Catalog catalog;
    EXPECT_FALSE(pick_service_release(catalog, kGameVersion));
    catalog.mods = {release(kLegacy, "2.0.0"), release(kNotifier, "1.0.0"), release(kRadio, "9.0.0")};
    EXPECT_EQ(pick_service_release(catalog, kGameVersion)->version, "1.0.0");
    catalog.mods = {release(kNotifier, "1.2.0"), release(kNotifier, "1.10.0"), release(kNotifier, "1.9.0")};
    EXPECT_EQ(pick_service_release(catalog, kGameVersion)->version, "1.10.0");
    // Equal rank: the last in catalog order; other game versions do not count.
    catalog.mods = {release(kNotifier, "1.2"), release(kNotifier, "1.2.0", {"1.2.3.5"}), release(kNotifier, "1.02")};
    EXPECT_EQ(pick_service_release(catalog, kGameVersion)->version, "1.02");

    EXPECT_GT(cmp_service_releases(release(kNotifier, "0.1.0"), release(kLegacy, "9.0.0")), 0);
    EXPECT_LT(cmp_service_releases(release(kLegacy, "9.0.0"), release(kNotifier, "0.1.0")), 0);
    EXPECT_EQ(cmp_service_releases(release(kLegacy, "1.0.0"), release(kLegacy, "1.0")), 1);
    EXPECT_EQ(cmp_service_releases(release(kRadio, "2.0.0"), release(kLib, "1.0.0")), 0);
}

TEST(ServiceRelease, ChainSupports) {
    Catalog catalog;
    catalog.mods = {release(kRadio, "1.0.0"), release(kLib, "1.0.0", {"1.2.3.5"})};
    EXPECT_FALSE(release_chain_supports(catalog, kGameVersion, kRadio)) << "no service release";
    catalog.mods.push_back(release(kNotifier, "1.0.0"));
    EXPECT_TRUE(release_chain_supports(catalog, kGameVersion, kRadio));
    EXPECT_FALSE(release_chain_supports(catalog, kGameVersion, "marivento.ghost"));
    catalog.mods[0].dependencies = {kLib};
    EXPECT_FALSE(release_chain_supports(catalog, kGameVersion, kRadio)) << "dependency for another version";
    catalog.mods[1].game_versions.push_back(kGameVersion);
    catalog.mods[1].dependencies = {kRadio};  // a cycle ends
    EXPECT_TRUE(release_chain_supports(catalog, kGameVersion, kRadio));
    catalog.mods[2].dependencies = {kLib};
    EXPECT_FALSE(release_chain_supports(catalog, kGameVersion, kRadio)) << "service release with dependencies";
}

TEST(ServiceRelease, SplitByGameVersion) {
    GameClient client;
    client.version = kGameVersion;
    Catalog catalog;
    catalog.mods = {release(kNotifier, "1.0.0"), release(kRadio, "1.0.0")};
    State state;
    state.installed[kRadio] = Installed{"1.0.0", "1.2.3.3", "", ""};
    state.installed[kLib] = Installed{"1.0.0", "1.2.3.2", "", ""};
    state.installed[kNotifier] = Installed{"1.0.0", "1.2.3.3", "", ""};
    state.installed["marivento.skin"] = Installed{"1.0.0", kGameVersion, "", ""};
    state.pending["marivento.cam"] = Installed{"1.0.0", "1.2.3.1", "", ""};
    auto readiness = split_installed_by_game_version(client, catalog, state);
    EXPECT_EQ(readiness.outdated_count, 3u);
    EXPECT_EQ(readiness.outdated_versions, (std::set<std::string>{"1.2.3.2", "1.2.3.3"}));
    EXPECT_EQ(readiness.ready, (std::set<std::string>{kRadio}));
    EXPECT_EQ(readiness.waiting, (std::set<std::string>{"marivento.cam", kLib}));

    catalog.mods.erase(catalog.mods.begin());
    readiness = split_installed_by_game_version(client, catalog, state);
    EXPECT_TRUE(readiness.ready.empty()) << "no service release: everything waits";
}

struct NotifierCase {
    std::string name;
    std::function<void(InstallFixture&)> setup;
    bool due;
};

TEST(ServiceRelease, NotifierNeedsUpdate) {
    std::vector<NotifierCase> cases = {
        {"current", nullptr, false},
        {"newer release", [](InstallFixture& f) { f.add_notifier("1.1.0"); }, true},
        {"same version, other digest",
         [](InstallFixture& f) { f.mod(kNotifier).sha256 = std::string(64, 'a'); }, true},
        {"package gone",
         [](InstallFixture& f) { std::filesystem::remove(f.path(f.state.installed.at(kNotifier).file)); }, true},
        {"pending mod",
         [](InstallFixture& f) {
             f.add_notifier("1.1.0");
             f.state.pending[kLib] = Installed{"1.0.0", "1.2.3.3", "mods/1.2.3.3/marivento.lib_1.0.0.mtmod",
                                               std::string(64, 'b')};
         },
         false},
        {"installed mod of another game version",
         [](InstallFixture& f) { f.add_notifier("1.1.0"); f.install(f.mod(kLib), "1.2.3.3"); }, false},
        {"only service mods", [](InstallFixture& f) { f.add_notifier("1.1.0"); f.uninstall(kRadio); },
         false},
        {"test release", [](InstallFixture& f) {
             f.add_notifier("1.1.0");
             f.mod(kNotifier).release_status = ReleaseStatus::Test;
         },
         false},
        {"older service mod installed",
         [](InstallFixture& f) {
             f.uninstall(kNotifier);
             f.install(f.add_release({.id = kLegacy, .version = "5.0.0"}));
         },
         true},
        {"only the older service mod offered while the notifier is installed",
         [](InstallFixture& f) {
             std::erase_if(f.catalog.mods, [](const ModRelease& r) { return r.id == kNotifier; });
             f.add_release({.id = kLegacy, .version = "5.0.0"});
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        f.install(f.add_release({.id = kRadio, .version = "1.0.0"}));
        f.add_release({.id = kLib, .version = "1.0.0"});
        f.install(f.add_notifier());
        if (c.setup) c.setup(f);
        f.save_state();
        auto state = load_install_state(f.client);
        ASSERT_TRUE(state) << state.error().full_text();
        EXPECT_EQ(notifier_needs_update(f.client, f.catalog, *state), c.due);
    }
}

TEST(ServiceRelease, ManualNotifierCopyIsDue) {
    InstallFixture f;
    f.install(f.add_release({.id = kRadio, .version = "1.0.0"}));
    auto notifier = f.add_notifier();
    f.put("mods/1.2.3.4/" + notifier.filename, f.package_of(notifier));
    f.save_state();
    auto state = load_install_state(f.client);
    ASSERT_TRUE(state) << state.error().full_text();
    ASSERT_TRUE(state->manual_ids.contains(kNotifier));
    EXPECT_TRUE(notifier_needs_update(f.client, f.catalog, *state));
    EXPECT_TRUE(has_service_mod_installed(*state));
    EXPECT_TRUE(has_manual_service_mod(*state));
}

TEST(ServiceScan, FindsOtherServicePackages) {
    InstallFixture f;
    auto notifier = f.add_notifier("1.0.0");
    auto legacy = f.add_release({.id = kLegacy, .version = "7.0.0"});
    auto radio = f.add_release({.id = kRadio, .version = "1.0.0"});
    f.put("mods/1.2.3.4/" + notifier.filename, f.package_of(notifier));  // the plan's own package
    f.put("mods/1.2.3.4/Old Updater.MTMOD", f.package_of(legacy));       // any name, any case
    f.put("mods/1.2.3.4/" + radio.filename, f.package_of(radio));
    f.put("mods/1.2.3.4/marivento.broken.mtmod", "not a zip");
    std::filesystem::create_directories(f.path("mods/1.2.3.4/folder.mtmod"));

    auto found = scan_service_packages(f.client, &notifier);
    ASSERT_TRUE(found) << found.error().full_text();
    EXPECT_EQ(*found, (std::map<std::string, std::string>{{"mods/1.2.3.4/Old Updater.MTMOD", legacy.sha256}}));

    found = scan_service_packages(f.client, nullptr);
    ASSERT_TRUE(found) << found.error().full_text();
    EXPECT_EQ(found->size(), 2u);

    InstallFixture empty;
    found = scan_service_packages(empty.client, nullptr);
    ASSERT_TRUE(found) << "no version folder";
    EXPECT_TRUE(found->empty());
}

TEST(ServiceScan, RefusesNewerServicePackages) {
    InstallFixture f;
    auto legacy_release = f.build_release({.id = kLegacy, .version = "1.0.0"});
    auto notifier_release = f.build_release({.id = kNotifier, .version = "2.0.0"});
    auto newer_notifier = f.build_release({.id = kNotifier, .version = "3.0.0"});
    f.put("mods/1.2.3.4/" + newer_notifier.filename, f.package_of(newer_notifier));
    for (const ModRelease* offered : {&notifier_release, &legacy_release}) {
        SCOPED_TRACE(offered->id);
        auto found = scan_service_packages(f.client, offered);
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().short_text(), "На ПК уже установлен более новый служебный мод");
    }
    // An older-kind package of any version is replaced by a notifier release.
    InstallFixture g;
    auto notifier = g.add_notifier("1.0.0");
    auto old_kind = g.build_release({.id = kLegacy, .version = "9.0.0"});
    g.put("mods/1.2.3.4/" + old_kind.filename, g.package_of(old_kind));
    auto found = scan_service_packages(g.client, &notifier);
    ASSERT_TRUE(found) << found.error().full_text();
    EXPECT_EQ(found->size(), 1u);
}

TEST(ServiceScan, FolderOfMoreThan2000Entries) {
    InstallFixture f;
    std::filesystem::create_directories(f.path("mods/1.2.3.4"));
    for (int i = 0; i < 2000; ++i) f.put(fmt::format("mods/1.2.3.4/f{}.txt", i), "");
    EXPECT_TRUE(scan_service_packages(f.client, nullptr));
    f.put("mods/1.2.3.4/last.txt", "");
    auto found = scan_service_packages(f.client, nullptr);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().short_text(), "Слишком много пакетов модов");
}

}  // namespace
}  // namespace zode::test
