/*
 * Tests apply_plan, which takes a plan from prepare_install plus the downloaded package bytes and
 * carries it out in a game client folder: it writes or removes packages, state.json and the
 * notifier's files under the launcher folder. ApplyFixture builds a client whose catalog holds
 * radio, lib and the notifier. Its prepare saves the fixture's in-memory state before planning,
 * and its apply supplies the plan's downloads. Success cases check package bytes, installed
 * records and the launcher files. Refusal cases change the folder, plan or downloads between
 * planning and applying, then check the error and that the tree is unchanged apart from the lock
 * file. installed_status and save_state_settings are covered at the end.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/hash.hpp"
#include "core/path_text.hpp"
#include "install/apply.hpp"
#include "install_lifecycle/plan_makers.hpp"
#include "source/source.hpp"
#include "support/install_fixture.hpp"
#include "support/tree_snapshot.hpp"

namespace zode::test {
namespace {

namespace fs = std::filesystem;

// Paths relative to the client folder, in the form read and exists take them; the transaction
// folder must be gone after every apply, successful or refused.
const std::string kLauncher = "mods/configs/marivento/verdalio";
const std::string kStateFile = kLauncher + "/state.json";
const std::string kObserved = kLauncher + "/manual-observed.json";
const std::string kSourceFile = kLauncher + "/source.json";
const std::string kTransaction = kLauncher + "/transaction";

// Declares one "settings" group holding one path; the first test expects the installed record's
// owned_data to be exactly that path.
const std::string kRadioSettings = "<group id=\"settings\"><path>mods/configs/marivento/radio</path></group>";

// A game client folder with radio, lib and the notifier in the catalog.
struct ApplyFixture : InstallFixture {
    ModRelease radio, lib, notifier;

    ApplyFixture() {
        make_game_client();
        // Only radio declares owned data, which is what the purge cases below delete.
        radio = add_release({.id = kRadio, .version = "1.0.0", .name = "Радио", .owned_data = kRadioSettings});
        lib = add_release({.id = kLib, .version = "1.0.0", .name = "Библиотека"});
        notifier = add_notifier();
    }

    // state.json is saved first so the planner reads whatever the test put into f.state; several
    // tests edit records after install and rely on this. A planning error is thrown, so a broken
    // setup fails loudly instead of yielding an empty plan.
    Plan prepare(ModSelection selection) {
        save_state();
        auto plan = prepare_install(client, catalog, selection);
        if (!plan) throw std::runtime_error(plan.error().full_text());
        return *plan;
    }
    // Downloads are generated fresh from the plan, so tests that tamper with the bytes call
    // apply_plan directly. Without a source no source.json is written, as the manual-copies test
    // checks.
    Result<State> apply(const Plan& plan, std::optional<Source> source = std::nullopt) {
        return apply_plan(client, plan, downloads_for(plan), false, source);
    }
    // symlink_status makes a dangling symlink count as present, where plain fs::exists would
    // follow it and report false.
    bool exists(std::string_view rel) const { return fs::exists(fs::symlink_status(path(rel))); }
    std::string read(std::string_view rel) const { return read_file(path(rel)); }
    std::string package_path(const ModRelease& r) const { return fmt::format("mods/{}/{}", kGameVersion, r.filename); }
};

// Throws on a parse error so a test never runs with a half-built source.
Source builtin_source() {
    auto source = parse_source(builtin_source_json());
    if (!source) throw std::runtime_error(source.error().full_text());
    return *source;
}

// Installing radio alone also brings in the notifier package.
TEST(ApplyPlan, InstallsWithTheNotifierAndItsFiles) {
    ApplyFixture f;
    Plan plan = f.prepare({.to_install = {kRadio}});
    Source source = builtin_source();
    auto state = f.apply(plan, source);
    ASSERT_TRUE(state) << state.error().full_text();

    EXPECT_EQ(f.read(f.package_path(f.radio)), f.package_of(f.radio));
    EXPECT_EQ(f.read(f.package_path(f.notifier)), f.package_of(f.notifier));
    const Installed& record = state->installed.at(kRadio);
    EXPECT_EQ(record.file, f.package_path(f.radio));
    EXPECT_EQ(record.owned_data, (std::vector<std::string>{"mods/configs/marivento/radio"}));
    EXPECT_EQ(state->seen.at(kRadio), "1.0.0");
    // Schema 3 here, against 2 when a record has owned_data but no data groups and 4 once a
    // pending entry exists (see the later tests).
    EXPECT_EQ(state->schema, 3u);
    EXPECT_EQ(f.read(kStateFile), *serialise_state(*state));
    // No manual copies exist, so the observed file is an empty JSON object.
    EXPECT_EQ(f.read(kObserved), "{}");
    EXPECT_EQ(f.read(kSourceFile), *notifications_config(source));
    EXPECT_FALSE(f.exists(kTransaction));

    // Reloading from disk shows the written state round-trips to the same installed records.
    auto loaded = load_install_state(f.client);
    ASSERT_TRUE(loaded) << loaded.error().full_text();
    EXPECT_EQ(loaded->installed, state->installed);
}

// state.json must stay byte-identical to the fixture's own serialisation, so an empty plan
// rewrites nothing even though it still returns the state.
TEST(ApplyPlan, EmptyPlanWritesNothing) {
    ApplyFixture f;
    f.install(f.radio);
    f.save_state();
    auto state = f.apply(Plan{});
    ASSERT_TRUE(state) << state.error().full_text();
    EXPECT_TRUE(state->installed.contains(kRadio));
    EXPECT_FALSE(f.exists(kTransaction));
    EXPECT_EQ(f.read(kStateFile), *serialise_state(f.state));
}

// The older service mod installed, and a second copy of it under another name.
const std::string kOldUpdaterCopy = "mods/1.2.3.4/old-updater.mtmod";
// The legacy mod under its own name plus a copy under another name; the service-package cases
// expect planning to list that copy in replace_files and then tamper with it.
void install_old_service_mod(ApplyFixture& f) {
    auto legacy = f.build_release({.id = kLegacy, .version = "1.0.0"});
    f.install(legacy);
    f.put(kOldUpdaterCopy, f.package_of(legacy));
}

void install_radio_and_notifier(ApplyFixture& f) {
    f.install(f.radio);
    f.install(f.notifier);
}

// Every case must be refused with its exact short message. before runs ahead of planning and
// meanwhile runs between planning and applying. The loop then checks that state.json, the
// notifier's presence and the whole tree are as they were.
TEST(ApplyPlan, RefusalsLeaveTheFolderAsItWas) {
    struct Case {
        std::string name;
        ModSelection selection;
        // Runs after planning, before applying: what changed meanwhile.
        std::function<void(ApplyFixture&, Plan&, DownloadedPackages&)> meanwhile;
        std::string error;
        // Runs before planning: what the folder holds besides the copy of lib.
        std::function<void(ApplyFixture&)> before = [](ApplyFixture&) {};
    };
    // Removing radio with purge also deletes its declared data; these cases pair it with
    // install_radio_and_notifier so radio is tracked in state.json.
    const ModSelection purge_radio{.to_remove = {kRadio}, .to_purge = {kRadio}};
    std::vector<Case> cases = {
        {"a manual copy deleted after planning", {.to_install = {kLib}},
         [](ApplyFixture& f, Plan&, DownloadedPackages&) { fs::remove(f.path(f.package_path(f.lib))); },
         "Ручная установка исчезла. Подготовьте план заново"},
        {"a manual copy replaced after planning", {.to_install = {kLib}},
         [](ApplyFixture& f, Plan&, DownloadedPackages&) {
             // Same id and version but different content, so the bytes no longer match the copy
             // the plan adopted.
             f.put(f.package_path(f.lib), f.package_of(f.build_release({.id = kLib, .version = "1.0.0", .content = "x"})));
         },
         "Ручная установка изменилась. Подготовьте план заново"},
        {"a download one byte short", {.to_install = {kRadio}},
         [](ApplyFixture&, Plan&, DownloadedPackages& packages) { packages[kRadio].pop_back(); },
         "Пакет Радио повреждён"},
        {"a missing download", {.to_install = {kRadio}},
         [](ApplyFixture&, Plan&, DownloadedPackages& packages) { packages.erase(kRadio); }, "Не загружен пакет"},
        {"a release not for this game version", {.to_install = {kRadio}},
         [](ApplyFixture&, Plan& plan, DownloadedPackages&) {
             // The planned release no longer lists the client's game version, so the compatibility
             // check must refuse the step.
             std::get<PlanStep::Install>(plan.steps[0].kind).release.game_versions = {"1.2.3.5"};
         },
         "Пакет несовместим с клиентом"},
        {"meta.xml with another version than the catalog's", {.to_install = {kRadio}},
         [](ApplyFixture& f, Plan& plan, DownloadedPackages& packages) {
             // The plan takes the other package's hash and size, so the download passes the
             // checksum and only the meta.xml version differs from the catalog.
             auto other = f.build_release({.id = kRadio, .version = "1.0.1", .name = "Радио"});
             auto& release = std::get<PlanStep::Install>(plan.steps[0].kind).release;
             packages[kRadio] = f.package_of(other);
             release.sha256 = other.sha256;
             release.bytes = other.bytes;
         },
         "meta.xml не соответствует каталогу"},
        {"a foreign file at the destination", {.to_install = {kRadio}},
         [](ApplyFixture& f, Plan&, DownloadedPackages&) { f.put(f.package_path(f.radio), "foreign"); },
         "Файл marivento.radio_1.0.0.mtmod изменён другим приложением"},
        {"the client changed its version", {.to_install = {kRadio}},
         [](ApplyFixture& f, Plan&, DownloadedPackages&) {
             f.put("version.xml", "<version.xml><version>v.1.2.3.5 #1</version></version.xml>");
         },
         "Версия игры изменилась. Обновите сведения о клиенте"},
        {"a manual copy of a mod to install that appeared after planning", {.to_install = {kRadio}},
         [](ApplyFixture& f, Plan&, DownloadedPackages&) { f.put("mods/1.2.3.4/radio-copy.mtmod", f.package_of(f.radio)); },
         "Ручная установка появилась после подготовки плана"},
        {"a mod to purge that another instance removed meanwhile", purge_radio,
         [](ApplyFixture& f, Plan&, DownloadedPackages&) {
             // Stands for another instance that removed radio and saved state after this plan was
             // made.
             f.uninstall(kRadio);
             f.save_state();
         },
         "Состав модов изменился. Подготовьте удаление заново", install_radio_and_notifier},
        {"a mod to purge installed again from another package", purge_radio,
         [](ApplyFixture& f, Plan&, DownloadedPackages&) {
             // Same id and version but new content, so the recorded package hash differs from the
             // one the plan saw.
             auto rebuilt = f.build_release(
                 {.id = kRadio, .version = "1.0.0", .name = "Радио", .owned_data = kRadioSettings, .content = "rebuilt"});
             f.uninstall(kRadio);
             f.install(rebuilt);
             f.save_state();
         },
         "Описание удаления изменилось. Подготовьте удаление заново", install_radio_and_notifier},
        {"a mod to purge whose recorded data changed", purge_radio,
         [](ApplyFixture& f, Plan&, DownloadedPackages&) {
             // The record's data paths and group are changed and saved, so the purge the plan
             // describes no longer matches state.json.
             const std::vector<std::string> other = {"mods/configs/marivento/radio/presets"};
             Installed& record = f.state.installed.at(kRadio);
             record.owned_data = other;
             record.data_groups = std::vector<DataGroup>{{"settings", other}};
             f.state.schema = 3;
             f.save_state();
         },
         "Описание удаления изменилось. Подготовьте удаление заново", install_radio_and_notifier},
        {"an older service package edited after planning", {.to_install = {kRadio}},
         [](ApplyFixture& f, Plan&, DownloadedPackages&) { f.put(kOldUpdaterCopy, "edited by the user"); },
         "Прежний служебный пакет изменился. Подготовьте обновление заново", install_old_service_mod},
        {"an older service package that is no package at all", {.to_install = {kRadio}},
         [](ApplyFixture& f, Plan& plan, DownloadedPackages&) {
             // The plan is given the new bytes' hash, so the refusal comes from checking the
             // content rather than from a hash mismatch.
             f.put(kOldUpdaterCopy, "not a package");
             plan.replace_files[kOldUpdaterCopy] = sha256_hex("not a package");
         },
         "Файл не является прежним служебным модом", install_old_service_mod},
        {"an older service package that is a user mod's", {.to_install = {kRadio}},
         [](ApplyFixture& f, Plan& plan, DownloadedPackages&) {
             // A mod tracked in state.json: its copy under another name is passed over by the scan.
             const Installed& skin = f.state.installed.at(kSkin);
             // A byte copy of a tracked user mod with its recorded hash: the hash matches, but the
             // file is not the legacy service mod.
             f.put(kOldUpdaterCopy, f.read(skin.file));
             plan.replace_files[kOldUpdaterCopy] = skin.sha256;
         },
         "Файл не является прежним служебным модом",
         [](ApplyFixture& f) {
             // The legacy service mod together with a tracked user mod whose package the meanwhile
             // step copies.
             install_old_service_mod(f);
             f.install(f.build_release({.id = kSkin, .version = "1.0.0"}));
         }},
        {"an older service package outside the version folder", {.to_install = {kRadio}},
         [](ApplyFixture& f, Plan& plan, DownloadedPackages&) {
             // The hash matches, so only the path check can refuse it: state.json lies outside
             // mods/<version>.
             plan.replace_files[kStateFile] = sha256_hex(f.read(kStateFile));
         },
         "Неверный путь прежнего служебного пакета"},
        {"an older service package where a new package goes", {.to_install = {kRadio}},
         [](ApplyFixture& f, Plan& plan, DownloadedPackages&) {
             // The replacement target is the very file the notifier install writes to.
             plan.replace_files[f.package_path(f.notifier)] = f.notifier.sha256;
         },
         "Удаление пересекается с новым пакетом",
         // The notifier's own package, copied by hand: it passes as a service package.
         [](ApplyFixture& f) { f.put(f.package_path(f.notifier), f.package_of(f.notifier)); }},
    };
    // A fresh fixture per case, so no case sees another's leftovers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyFixture f;
        // Put there before planning so the plan adopts it; the first two cases delete or replace
        // this copy.
        f.put(f.package_path(f.lib), f.package_of(f.lib));  // a manual copy, adopted
        c.before(f);
        Plan plan = f.prepare(c.selection);
        DownloadedPackages packages = f.downloads_for(plan);
        c.meanwhile(f, plan, packages);
        // An absent file reads as an empty string, so "absent before and after" compares equal.
        std::string state_before = f.exists(kStateFile) ? f.read(kStateFile) : "";
        const bool notifier_before = f.exists(f.package_path(f.notifier));
        // Taken after meanwhile, so the comparison covers only what apply_plan did.
        Tree tree_before = snapshot_tree(f.dir.path());
        // Called directly so the tampered packages are used instead of fresh downloads.
        auto state = apply_plan(f.client, plan, packages, false, std::nullopt);
        ASSERT_FALSE(state);
        EXPECT_EQ(state.error().short_text(), c.error);
        EXPECT_EQ(f.exists(kStateFile) ? f.read(kStateFile) : "", state_before);
        EXPECT_EQ(f.exists(f.package_path(f.notifier)), notifier_before);
        EXPECT_FALSE(f.exists(kTransaction));
        // Only the lock file may be new.
        Tree tree_after = snapshot_tree(f.dir.path());
        // Taking the launcher lock may create this file, so it is left out of both snapshots.
        tree_after.erase(kLauncher + "/launcher.lock");
        tree_before.erase(kLauncher + "/launcher.lock");
        EXPECT_EQ(tree_difference(tree_before, tree_after), "");
    }
}

// The update from 1.0.0 to 1.1.0 is refused: the edited file stays and the new package is never
// written.
TEST(ApplyPlan, EditedPackageIsNeverReplaced) {
    ApplyFixture f;
    f.install(f.radio);
    f.install(f.notifier);
    f.add_release({.id = kRadio, .version = "1.1.0", .name = "Радио"});
    Plan plan = f.prepare({.to_install = {kRadio}});
    f.put(f.package_path(f.radio), "edited by the user");
    auto state = f.apply(plan);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().short_text(),
              "Файл mods/1.2.3.4/marivento.radio_1.0.0.mtmod изменён вне лаунчера. Автозамена отменена");
    EXPECT_EQ(f.read(f.package_path(f.radio)), "edited by the user");
    EXPECT_FALSE(f.exists("mods/1.2.3.4/marivento.radio_1.1.0.mtmod"));
}

// The old record keeps a "history" group the new release no longer declares; after the update the
// new "settings" group comes first and "history" is kept after it.
TEST(ApplyPlan, UpdateKeepsDataTheNewReleaseNoLongerDeclares) {
    ApplyFixture f;
    Installed& old = f.install(f.radio);
    old.data_groups = std::vector<DataGroup>{{"history", {"mods/configs/marivento/radio/history"}}};
    old.owned_data = std::vector<std::string>{"mods/configs/marivento/radio/history"};
    f.state.schema = 3;
    f.install(f.notifier);
    auto newer = f.add_release({.id = kRadio, .version = "1.1.0", .name = "Радио",
                                .owned_data = "<group id=\"settings\"><path>mods/configs/marivento/radio.json</path></group>"});
    Plan plan = f.prepare({.to_install = {kRadio}});
    auto state = f.apply(plan);
    ASSERT_TRUE(state) << state.error().full_text();
    EXPECT_EQ(state->installed.at(kRadio).data_groups,
              (std::vector<DataGroup>{{"settings", {"mods/configs/marivento/radio.json"}},
                                      {"history", {"mods/configs/marivento/radio/history"}}}));
    EXPECT_FALSE(f.exists(f.package_path(f.radio)));
    EXPECT_TRUE(f.exists(f.package_path(newer)));
}

// On disk the copy is named only by letter case; the plan's single line shows it is adopted, not
// installed fresh.
TEST(ApplyPlan, ReplacesAManualCopyUnderAnotherLetterCase) {
    ApplyFixture f;
    f.install(f.notifier);
    f.put("mods/1.2.3.4/MARIVENTO.RADIO_1.0.0.MTMOD", f.package_of(f.radio));
    Plan plan = f.prepare({.to_install = {kRadio}});
    ASSERT_EQ(plan.lines, (Lines{"Учесть установленный: Радио 1.0.0"}));
    auto state = f.apply(plan);
    ASSERT_TRUE(state) << state.error().full_text();
    // One entry of that name in any letter case, the package's own: where the
    // disk ignores letter case the copy and the package are one entry, which
    // must end under the package's name and hold the package.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(f.path("mods/1.2.3.4"))) {
        std::string name = path_to_utf8(entry.path().filename());
        if (ascii_lower(name) == ascii_lower(f.radio.filename)) names.push_back(name);
    }
    EXPECT_EQ(names, std::vector<std::string>{f.radio.filename});
    EXPECT_EQ(f.read(f.package_path(f.radio)), f.package_of(f.radio));
    // No manual ids remain, since the adopted copy is now tracked as the package.
    EXPECT_TRUE(state->manual_ids.empty());
}

// Runs once without purge and once with it; the presets file lies under radio's declared data path
// and must survive only the plain removal.
TEST(ApplyPlan, RemovalKeepsDataAndPurgeDeletesIt) {
    for (bool purge : {false, true}) {
        SCOPED_TRACE(purge);
        ApplyFixture f;
        f.install(f.radio);
        f.install(f.notifier);
        f.put("mods/configs/marivento/radio/presets.json", "{}");
        ModSelection selection{.to_remove = {kRadio}};
        if (purge) selection.to_purge = {kRadio};
        Plan plan = f.prepare(selection);
        auto state = f.apply(plan);
        ASSERT_TRUE(state) << state.error().full_text();
        EXPECT_TRUE(state->installed.empty()) << "the notifier goes with the last user mod";
        EXPECT_FALSE(f.exists(f.package_path(f.radio)));
        EXPECT_FALSE(f.exists(f.package_path(f.notifier)));
        EXPECT_EQ(f.exists("mods/configs/marivento/radio/presets.json"), !purge);
        EXPECT_FALSE(f.exists(kObserved)) << "no service mod is left";
    }
}

// Three mods each declaring `count` data paths, all present on disk.
void install_with_data(ApplyFixture& f, const std::vector<int>& counts) {
    // Mod m gets id marivento.data<m> and counts[m] existing files p00, p01 and so on, plus the
    // absent zz path; e.g. counts[m] = 2 declares p00, p01 and zz, of which zz sorts last.
    for (std::size_t m = 0; m < counts.size(); ++m) {
        std::string id = fmt::format("marivento.data{}", m);
        auto release = f.add_release({.id = id, .version = "1.0.0"});
        Installed& record = f.install(release);
        std::vector<std::string> paths;
        for (int i = 0; i < counts[m]; ++i) {
            paths.push_back(fmt::format("mods/configs/marivento/data{}/p{:02}", m, i));
            f.put(paths.back(), "x");
        }
        // A declared path that does not exist is not counted.
        paths.push_back(fmt::format("mods/configs/marivento/data{}/zz", m));
        std::sort(paths.begin(), paths.end());
        record.owned_data = paths;
        record.data_groups = std::vector<DataGroup>{{"other", paths}};
    }
    f.state.schema = 3;
}

// Existing paths total 31+31+2 = 64 when last is 0, and the purge succeeds; 31+31+3 = 65 when last
// is 1, and it is refused. The absent zz paths are not counted.
TEST(ApplyPlan, DataDeletionLimit) {
    for (int last : {0, 1}) {
        SCOPED_TRACE(last);
        ApplyFixture f;
        install_with_data(f, {31, 31, last + 2});
        Ids ids = {"marivento.data0", "marivento.data1", "marivento.data2"};
        Plan plan = f.prepare({.to_remove = ids, .to_purge = ids});
        auto state = f.apply(plan);
        if (last == 0) {
            EXPECT_TRUE(state) << state.error().full_text();
        } else {
            ASSERT_FALSE(state);
            EXPECT_EQ(state.error().short_text(), "Удаляйте данные меньшими группами");
        }
    }
}

// The notifier package is placed by hand before the installs. Removing lib leaves radio installed,
// so the plan leaves the notifier copy alone.
TEST(ApplyPlan, ManualServiceCopyWritesNoNotifierFiles) {
    ApplyFixture f;
    f.put(f.package_path(f.notifier), f.package_of(f.notifier));  // adopted by hand
    f.install(f.lib);
    f.install(f.radio);
    // A plan that leaves the notifier copy alone.
    Plan plan = f.prepare({.to_remove = {kLib}});
    // Even with a source given, no observed or source file is written because the notifier is a
    // manual copy.
    auto state = f.apply(plan, builtin_source());
    ASSERT_TRUE(state) << state.error().full_text();
    EXPECT_TRUE(state->manual_ids.contains(kNotifier));
    EXPECT_FALSE(f.exists(kObserved));
    EXPECT_FALSE(f.exists(kSourceFile));
}

// The hand-placed lib is adopted, so the observed file holds one entry keyed by lib's id with its
// compact record.
TEST(ApplyPlan, ManualCopiesAreObservedForTheNotifier) {
    ApplyFixture f;
    f.put(f.package_path(f.lib), f.package_of(f.lib));
    Plan plan = f.prepare({.to_install = {kRadio}});
    auto state = f.apply(plan);
    ASSERT_TRUE(state) << state.error().full_text();
    // Version, game version, package path and hash: the fields an adopted copy is expected to
    // carry.
    Installed lib_record{"1.0.0", kGameVersion, f.package_path(f.lib), f.lib.sha256};
    EXPECT_EQ(f.read(kObserved), fmt::format("{{\"{}\":{}}}", kLib, installed_compact(lib_record)));
    EXPECT_FALSE(f.exists(kSourceFile)) << "no source given";
}

// The plan is built by hand; lib is installed only for the older game version 1.2.3.3.
TEST(ApplyPlan, DropOutdated) {
    ApplyFixture f;
    auto old = f.build_release({.id = kLib, .version = "0.9.0"}, {"1.2.3.3"});
    f.install(old, "1.2.3.3");
    f.install(f.radio);
    f.save_state();
    Plan plan;
    plan.steps = {PlanStep{PlanStep::DropOutdated{kLib}}};
    auto state = f.apply(plan);
    ASSERT_TRUE(state) << state.error().full_text();
    EXPECT_TRUE(state->pending.contains(kLib));
    EXPECT_FALSE(state->installed.contains(kLib));
    // Dropping lib moves it to pending and raises the schema to 4.
    EXPECT_EQ(state->schema, 4u);
    EXPECT_FALSE(f.exists("mods/1.2.3.3/marivento.lib_0.9.0.mtmod"));

    // radio is installed for the current game version, so dropping it is refused.
    plan.steps = {PlanStep{PlanStep::DropOutdated{kRadio}}};
    state = f.apply(plan);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().short_text(), "Нельзя очистить пакет текущей версии игры");
    // The first drop already removed lib from state.json, so repeating it finds the set of mods
    // changed.
    plan.steps = {PlanStep{PlanStep::DropOutdated{kLib}}};
    state = f.apply(plan);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().short_text(), "Состав модов изменился. Подготовьте очистку заново");
}

// The existing record has owned_data but no data groups. Installing a release without data gives
// schema 2, below the 3 that data groups gave in the first test.
TEST(ApplyPlan, OwnedDataRaisesSchemaTwo) {
    ApplyFixture f;
    Installed& record = f.install(f.lib);
    record.owned_data = std::vector<std::string>{"mods/configs/marivento/lib"};
    f.save_state();
    auto plain = f.build_release({.id = kRadio, .version = "1.0.0", .name = "Радио"});
    Plan plan;
    plan.steps = {PlanStep{PlanStep::Install{plain}}};
    // The download map is passed as id to package bytes.
    auto state = apply_plan(f.client, plan, {{kRadio, f.package_of(plain)}}, false, std::nullopt);
    ASSERT_TRUE(state) << state.error().full_text();
    EXPECT_EQ(state->schema, 2u);
}

// Four records cover the cases installed_status reports: a missing package, an intact one, one
// installed for an older game version, and an edited notifier package.
TEST(InstalledStatus, Lines) {
    ApplyFixture f;
    f.install(f.radio);
    f.install(f.lib);
    f.install(f.notifier);
    auto old = f.build_release({.id = "marivento.skin", .version = "1.0.0"}, {"1.2.3.3"});
    f.install(old, "1.2.3.3");
    f.save_state();
    fs::remove(f.path(f.package_path(f.lib)));
    f.put(f.package_path(f.notifier), "edited");
    auto lines = installed_status(f.client);
    ASSERT_TRUE(lines) << lines.error().full_text();
    EXPECT_EQ(*lines, (Lines{"marivento.lib: файл отсутствует", "marivento.radio: исправен",
                             "marivento.skin: нужна установка для новой версии игры",
                             "marivento.trv_updates: файл изменён"}));
}

// wanted stands for a stale window copy that holds no installed mods.
TEST(SaveStateSettings, ChangesOnlyTheSettings) {
    ApplyFixture f;
    f.install(f.radio);
    f.state.notifications = true;
    f.state.seen[kRadio] = "1.0.0";
    f.save_state();
    State wanted;  // a stale copy of the window
    wanted.notifications = false;
    wanted.auto_update = true;
    wanted.seen = {{kLib, "2.0.0"}};
    // Only notifications, auto_update and seen come from wanted; the installed records on disk
    // must stay as the fixture saved them.
    ASSERT_TRUE(save_state_settings(f.client, wanted, false));
    auto state = load_install_state(f.client);
    ASSERT_TRUE(state) << state.error().full_text();
    EXPECT_FALSE(state->notifications);
    EXPECT_TRUE(state->auto_update);
    EXPECT_EQ(state->seen, wanted.seen);
    EXPECT_EQ(state->installed, f.state.installed);
}

}  // namespace
}  // namespace zode::test
