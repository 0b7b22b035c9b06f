#include <gtest/gtest.h>

#include <functional>

#include "install/plan.hpp"
#include "support/install_fixture.hpp"

namespace zode::test {
namespace {

// This is where the fixture places the installed radio package; cases edit or delete it to model
// changes made outside the launcher.
const std::string kRadioFile = "mods/1.2.3.4/marivento.radio_1.0.0.mtmod";
// The owned-data description for the radio release: one group named settings holding one path,
// which a full removal later lists.
const char* kRadioData = "<group id=\"settings\"><path>mods/configs/marivento/radio</path></group>";

// One build_plan call. setup runs after the shared releases are added and before state is saved,
// and the three id sets are passed as install, remove and purge.
struct PlanCase {
    std::string name;
    std::function<void(InstallFixture&)> setup;
    Ids install, remove, purge;
    Lines lines;        // expected when `error` is empty
    std::string error;  // expected outermost message
};

void run_cases(const std::vector<PlanCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        f.add_release({.id = kRadio, .version = "1.0.0", .name = "Радио", .owned_data = kRadioData});
        f.add_release({.id = kLib, .version = "1.0.0", .name = "Библиотека"});
        f.add_release({.id = kSkin, .version = "2.0.0", .name = "Шкурка"});
        // setup runs before save_state, so changes it makes to f.state are saved before planning.
        if (c.setup) c.setup(f);
        f.save_state();
        auto plan = build_plan(f.client, f.catalog, c.install, c.remove, c.purge);
        if (!c.error.empty()) {
            // On an unexpected success, the trace shows how many lines were planned.
            ASSERT_FALSE(plan) << "lines: " << (plan ? plan->lines.size() : 0);
            EXPECT_EQ(plan.error().short_text(), c.error);
            continue;
        }
        ASSERT_TRUE(plan) << plan.error().full_text();
        EXPECT_EQ(plan->lines, c.lines);
    }
}

TEST(BuildPlan, RefusalsBeforeAnythingIsPlanned) {
    // The order of checks matters. A purge outside the removal is reported even though a journal
    // file also sits in the transaction folder, while any leftover file there blocks even a pure
    // removal. A conflict with a mod that the same plan removes is dropped, and the lines list the
    // install before the removal.
    run_cases({
        {.name = "purge outside the removal, checked before the folder",
         .setup = [](InstallFixture& f) { f.put("mods/configs/marivento/verdalio/transaction/journal.json", "{}"); },
         .remove = {kLib},
         .purge = {kRadio},
         .error = "Полное удаление должно относиться к выбранным для удаления модам"},
        {.name = "leftover transaction, even for a removal",
         .setup = [](InstallFixture& f) { f.put("mods/configs/marivento/verdalio/transaction/new-0", "x"); },
         .remove = {kRadio},
         .error = "Осталась незавершённая установка. Сначала выполните восстановление"},
        {.name = "dependency missing from the catalog",
         .setup = [](InstallFixture& f) { f.mod(kRadio).dependencies = {"marivento.ghost"}; },
         .install = {kRadio},
         .error = "Мод marivento.ghost не найден"},
        {.name = "install and remove the same mod",
         .setup = [](InstallFixture& f) { f.install(f.mod(kRadio)); },
         .install = {kRadio},
         .remove = {kRadio},
         .error = "Мод одновременно выбран для установки и удаления"},
        {.name = "a dependency pulled in that is also removed",
         .setup = [](InstallFixture& f) { f.mod(kRadio).dependencies = {kLib}; f.install(f.mod(kLib)); },
         .install = {kRadio},
         .remove = {kLib},
         .error = "Мод одновременно выбран для установки и удаления"},
        {.name = "conflict with an installed mod",
         .setup = [](InstallFixture& f) { f.mod(kRadio).conflicts = {kSkin}; f.install(f.mod(kSkin)); },
         .install = {kRadio},
         .error = "Радио конфликтует с marivento.skin"},
        {.name = "conflict with a mod that is removed in the same plan is none",
         .setup = [](InstallFixture& f) { f.mod(kRadio).conflicts = {kSkin}; f.install(f.mod(kSkin)); },
         .install = {kRadio},
         .remove = {kSkin},
         .lines = {"Установить: Радио 1.0.0", "Удалить мод: Шкурка"}},
        {.name = "removal of a mod an installed one needs",
         .setup = [](InstallFixture& f) {
             // Radio's installed record depends on lib, so removing lib is refused with radio's
             // name.
             f.mod(kRadio).dependencies = {kLib};
             f.install(f.mod(kLib));
             f.install(f.mod(kRadio));
         },
         .remove = {kLib},
         .error = "Нельзя удалить marivento.lib: он нужен Радио"},
        {.name = "release not made for the game version",
         .setup = [](InstallFixture& f) { f.mod(kRadio).game_versions = {"1.2.3.5"}; },
         .install = {kRadio},
         .error = "Радио ещё не адаптирован для 1.2.3.4"},
        {.name = "older service mod offered while the notifier is installed",
         .setup = [](InstallFixture& f) {
             // With the notifier installed, a request for kLegacy is refused even though the
             // catalog offers it.
             f.install(f.build_release({.id = kNotifier, .version = "1.0.0"}));
             f.add_release({.id = kLegacy, .version = "1.0.0"});
         },
         .install = {kLegacy},
         .error = "Каталог предлагает прежний служебный мод. Обновите каталог TRV Zode"},
    });
}

TEST(BuildPlan, InstallLines) {
    // Dependencies are planned before the mod that needs them, in ascending id order, so
    // marivento.lib comes before marivento.radio. An installed package whose file still matches
    // gives no line, and a byte-identical copy placed by hand is adopted instead of downloaded.
    run_cases({
        {.name = "fresh install", .install = {kRadio}, .lines = {"Установить: Радио 1.0.0"}},
        {.name = "dependencies come in ascending id order",
         .setup = [](InstallFixture& f) { f.mod(kRadio).dependencies = {kLib}; },
         .install = {kRadio},
         .lines = {"Установить: Библиотека 1.0.0", "Установить: Радио 1.0.0"}},
        {.name = "intact installed package gives nothing to do",
         .setup = [](InstallFixture& f) { f.install(f.mod(kRadio)); },
         .install = {kRadio, kLib},
         .lines = {"Установить: Библиотека 1.0.0"}},
        {.name = "installed package edited by hand",
         .setup = [](InstallFixture& f) { f.install(f.mod(kRadio)); f.put(kRadioFile, "edited"); },
         .install = {kRadio},
         .error = "Файл mods/1.2.3.4/marivento.radio_1.0.0.mtmod изменён вне лаунчера. Сохраните его отдельно"},
        {.name = "installed package deleted by hand is installed again",
         .setup = [](InstallFixture& f) {
             // The record stays in state while the file is gone, so the plan writes the file again
             // and labels it an update.
             f.install(f.mod(kRadio));
             std::filesystem::remove(f.path(kRadioFile));
         },
         .install = {kRadio},
         .lines = {"Обновить: Радио 1.0.0"}},
        {.name = "update to a newer release",
         .setup = [](InstallFixture& f) {
             f.install(f.mod(kRadio));
             // The newer radio release in the catalog is the one planned.
             f.add_release({.id = kRadio, .version = "1.1.0", .name = "Радио"});
         },
         .install = {kRadio},
         .lines = {"Обновить: Радио 1.1.0"}},
        {.name = "a copy of the catalog's package placed by hand is adopted",
         .setup = [](InstallFixture& f) { f.put(kRadioFile, f.package_of(f.mod(kRadio))); },
         .install = {kRadio},
         .lines = {"Учесть установленный: Радио 1.0.0"}},
        {.name = "a foreign file at the destination",
         .setup = [](InstallFixture& f) { f.put(kRadioFile, "not a package"); },
         .install = {kRadio},
         .error = "Файл marivento.radio_1.0.0.mtmod уже принадлежит другой установке"},
        {.name = "a stray manual copy under another name",
         .setup = [](InstallFixture& f) { f.put("mods/1.2.3.4/marivento.radio_0.9.0.mtmod", "old"); },
         .install = {kRadio},
         .error = "Найден ранее установленный вручную marivento.radio_0.9.0.mtmod. Уберите его .mtmod; настройки "
                  "сохраните"},
        {.name = "stray names must end in lower-case .mtmod",
         .setup = [](InstallFixture& f) { f.put("mods/1.2.3.4/marivento.radio_0.9.0.MTMOD", "old"); },
         .install = {kRadio},
         .lines = {"Установить: Радио 1.0.0"}},
        {.name = "the package of an installed mod whose id starts alike is no stray copy",
         .setup = [](InstallFixture& f) {
             // marivento.radio_plus starts like marivento.radio, but its package belongs to an
             // installed record, so it is not taken for a stray copy.
             f.install(f.add_release({.id = "marivento.radio_plus", .version = "1.0.0", .name = "Радио+"}));
         },
         .install = {kRadio},
         .lines = {"Установить: Радио 1.0.0"}},
        {.name = "the installed notifier replaces the older service mod",
         .setup = [](InstallFixture& f) {
             // The plan adds the notifier, removes the installed legacy mod, and appends a note
             // giving the number of service packages replaced, here 1.
             f.add_notifier();
             f.install(f.build_release({.id = kLegacy, .version = "1.0.0", .name = "Старый"}));
         },
         .install = {kNotifier},
         .lines = {"Установить: Уведомитель 1.0.0", "Удалить мод: marivento.verdalio_updater",
                   "Будут заменены прежние служебные пакеты: 1. Настройки сохранятся."}},
    });
}

TEST(BuildPlan, RemovalLines) {
    // An id with no installed record is dropped without a line. A full removal takes its data
    // paths from the record when state holds them, otherwise from the unchanged package's
    // description. An edited package, or a release with no description, blocks a full removal but
    // not a plain one.
    run_cases({
        {.name = "plain removal", .setup = [](InstallFixture& f) { f.install(f.mod(kRadio)); },
         .remove = {kRadio}, .lines = {"Удалить мод: Радио"}},
        {.name = "removing what is not installed is ignored", .remove = {kRadio}, .lines = {}},
        {.name = "a pending mod is removed too",
         .setup = [](InstallFixture& f) {
             auto& r = f.mod(kRadio);
             f.state.pending[kRadio] = Installed{r.version, "1.2.3.3", "mods/1.2.3.3/" + r.filename, r.sha256};
             f.state.schema = 4;
         },
         .remove = {kRadio},
         .lines = {"Удалить мод: Радио"}},
        {.name = "full removal lists the data paths",
         .setup = [](InstallFixture& f) {
             // Schema 3 state that keeps the data groups and owned paths on the record itself.
             auto& record = f.install(f.mod(kRadio));
             record.data_groups = std::vector<DataGroup>{{"settings", {"mods/configs/marivento/radio"}}};
             record.owned_data = std::vector<std::string>{"mods/configs/marivento/radio"};
             f.state.schema = 3;
         },
         .remove = {kRadio},
         .purge = {kRadio},
         .lines = {"Удалить полностью: Радио (настройки и данные будут удалены)", "Данные: mods/configs/marivento/radio"}},
        {.name = "full removal described by the unchanged package",
         .setup = [](InstallFixture& f) { f.install(f.mod(kRadio)); },
         .remove = {kRadio},
         .purge = {kRadio},
         .lines = {"Удалить полностью: Радио (настройки и данные будут удалены)", "Данные: mods/configs/marivento/radio"}},
        {.name = "full removal of a mod without a data description",
         .setup = [](InstallFixture& f) { f.install(f.mod(kLib)); },
         .remove = {kLib},
         .purge = {kLib},
         .error = "Этот выпуск не описывает свои настройки. Можно удалить мод с сохранением данных"},
        {.name = "full removal of an edited package",
         .setup = [](InstallFixture& f) { f.install(f.mod(kRadio)); f.put(kRadioFile, "edited"); },
         .remove = {kRadio},
         .purge = {kRadio},
         .error = "Файл мода изменён; полное удаление отменено"},
        {.name = "plain removal of an edited package is still planned",
         .setup = [](InstallFixture& f) { f.install(f.mod(kRadio)); f.put(kRadioFile, "edited"); },
         .remove = {kRadio},
         .lines = {"Удалить мод: Радио"}},
    });
}

TEST(BuildPlan, DownloadLimit) {
    // With extra 0 the two downloads add up to exactly kMaxPlanDownload and pass; with extra 1
    // they exceed it by one byte and are refused. If lib were 300 bytes, radio would get
    // kMaxPlanDownload - 300 + extra. skin is only removed, so it adds nothing to the total.
    for (std::uint64_t extra : {0, 1}) {
        InstallFixture f;
        auto lib = f.add_release({.id = kLib, .version = "1.0.0"});
        f.add_release({.id = kRadio, .version = "1.0.0"});
        f.mod(kRadio).bytes = kMaxPlanDownload - lib.bytes + extra;
        f.install(f.add_release({.id = kSkin, .version = "1.0.0"}));
        f.save_state();
        auto plan = build_plan(f.client, f.catalog, {kLib, kRadio}, {kSkin}, {});
        if (extra == 0) {
            ASSERT_TRUE(plan) << plan.error().full_text();
            EXPECT_EQ(plan->download_bytes, kMaxPlanDownload);
        } else {
            ASSERT_FALSE(plan);
            EXPECT_EQ(plan.error().short_text(), "Устанавливайте моды меньшими группами");
        }
    }
    InstallFixture f;
    f.add_release({.id = kLib, .version = "1.0.0"});
    f.add_release({.id = kRadio, .version = "1.0.0"});
    // lib's bytes plus UINT64_MAX would wrap around, and the plan is refused with a message
    // different from the limit one.
    f.mod(kRadio).bytes = UINT64_MAX;
    auto plan = build_plan(f.client, f.catalog, {kLib, kRadio}, {}, {});
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().short_text(), "Слишком большой план");
}

TEST(BuildPlan, StepsEntriesAndSnapshot) {
    InstallFixture f;
    auto radio = f.add_release({.id = kRadio, .version = "1.0.0", .name = "Радио", .owned_data = kRadioData});
    auto lib = f.add_release({.id = kLib, .version = "1.0.0", .name = "Библиотека"});
    auto skin = f.add_release({.id = kSkin, .version = "1.0.0", .name = "Шкурка"});
    f.install(radio);
    f.install(lib);
    f.put("mods/1.2.3.4/" + skin.filename, f.package_of(skin));  // adopted as a manual copy
    f.save_state();

    // Installs skin, removes lib and radio, and fully removes radio.
    auto plan = build_plan(f.client, f.catalog, {kSkin}, {kLib, kRadio}, {kRadio});
    ASSERT_TRUE(plan) << plan.error().full_text();
    std::vector<DataGroup> groups = {{"settings", {"mods/configs/marivento/radio"}}};
    // The install step comes first, then the removals in id order. Radio appears only as Purge,
    // carrying its package hash, data paths and group names.
    EXPECT_EQ(plan->steps, (std::vector<PlanStep>{
                               {PlanStep::Install{skin}},
                               {PlanStep::Remove{kLib}},
                               {PlanStep::Purge{kRadio, radio.sha256, {"mods/configs/marivento/radio"}, {"settings"}}},
                           }));
    // Both removed mods get entries; lib has no data groups, so its entry holds nullopt.
    EXPECT_EQ(plan->removals, (std::vector<RemovalEntry>{
                                  {kLib, "Библиотека", lib.sha256, std::nullopt},
                                  {kRadio, "Радио", radio.sha256, groups},
                              }));
    // The snapshot records the adopted copy's path and hash under its id, while download_bytes
    // below still counts skin's bytes.
    EXPECT_EQ(plan->manual_snapshot,
              (std::map<std::string, ManualCopy>{{kSkin, {"mods/1.2.3.4/" + skin.filename, skin.sha256}}}));
    EXPECT_EQ(plan->download_bytes, skin.bytes);
    EXPECT_EQ(plan->lines.front(), "Учесть установленный: Шкурка 1.0.0");
}

TEST(PlanHelpers, RecordFileChecks) {
    InstallFixture f;
    auto radio = f.add_release({.id = kRadio, .version = "1.0.0"});
    Installed& record = f.install(radio);
    // installed_file_unchanged holds only with a record, the record's own relative path, an
    // existing file and unchanged content; each later call breaks one of these.
    EXPECT_TRUE(installed_file_unchanged(&record, kRadioFile, f.path(kRadioFile)));
    EXPECT_FALSE(installed_file_unchanged(nullptr, kRadioFile, f.path(kRadioFile)));
    EXPECT_FALSE(installed_file_unchanged(&record, "mods/1.2.3.4/other.mtmod", f.path(kRadioFile)));
    EXPECT_FALSE(installed_file_unchanged(&record, kRadioFile, f.path("missing.mtmod")));
    f.put(kRadioFile, "edited");
    EXPECT_FALSE(installed_file_unchanged(&record, kRadioFile, f.path(kRadioFile)));

    // is_record_file matches a bare file name against the record's package name; another version's
    // name or a null record gives false.
    EXPECT_TRUE(is_record_file(&record, f.client, radio.filename));
    EXPECT_FALSE(is_record_file(&record, f.client, "marivento.radio_1.0.1.mtmod"));
    EXPECT_FALSE(is_record_file(nullptr, f.client, radio.filename));
}

}  // namespace
}  // namespace zode::test
