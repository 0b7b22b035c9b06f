#include <gtest/gtest.h>

#include <functional>

#include "install_lifecycle/plan_makers.hpp"
#include "support/install_fixture.hpp"

namespace zode::test {
namespace {

const std::string kWithMods = "Вместе с модами устанавливается служебный мод проверки обновлений в ангаре.";
const std::string kNotifierFirst =
    "Будет установлен служебный мод проверки обновлений. Он проверяет обновления в ангаре и не загружает новые моды "
    "во время боя.";
const std::string kNotifierLast = "Остальные ручные моды останутся ручными: их файлы и настройки сохранятся.";

enum class Maker { Install, Update, Notifier };

struct MakerCase {
    std::string name;
    std::function<void(InstallFixture&)> setup;
    Maker maker = Maker::Install;
    ModSelection selection;
    Lines lines;
    std::string error;
    std::vector<std::string> removal_ids;  // checked when not empty
};

// Radio and lib in the catalog with the notifier 1.0.0; nothing installed.
void run_cases(const std::vector<MakerCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        f.add_release({.id = kRadio, .version = "1.0.0", .name = "Радио"});
        f.add_release({.id = kLib, .version = "1.0.0", .name = "Библиотека"});
        f.add_notifier();
        if (c.setup) c.setup(f);
        f.save_state();
        Result<Plan> plan = c.maker == Maker::Install  ? prepare_install(f.client, f.catalog, c.selection)
                            : c.maker == Maker::Update ? prepare_update_plan(f.client, f.catalog)
                                                       : prepare_notifier(f.client, f.catalog);
        if (!c.error.empty()) {
            ASSERT_FALSE(plan);
            EXPECT_EQ(plan.error().short_text(), c.error);
            continue;
        }
        ASSERT_TRUE(plan) << plan.error().full_text();
        EXPECT_EQ(plan->lines, c.lines);
        if (!c.removal_ids.empty()) {
            std::vector<std::string> ids;
            for (const auto& entry : plan->removals) ids.push_back(entry.id);
            EXPECT_EQ(ids, c.removal_ids);
        }
    }
}

void drop_notifier_release(InstallFixture& f) {
    std::erase_if(f.catalog.mods, [](const ModRelease& r) { return r.id == kNotifier; });
}

TEST(PrepareInstall, ServiceModRules) {
    run_cases({
        {.name = "a selection naming the notifier, refused before the state is read",
         .setup = [](InstallFixture& f) { f.put("mods/configs/marivento/verdalio/state.json", "garbage"); },
         .selection = {.to_install = {kRadio, kNotifier}},
         .error = "Служебный мод устанавливается и удаляется вместе с выбранными модами"},
        {.name = "a removal naming the older service mod",
         .selection = {.to_remove = {kLegacy}},
         .error = "Служебный мод устанавливается и удаляется вместе с выбранными модами"},
        {.name = "no service release for the game version",
         .setup = drop_notifier_release,
         .selection = {.to_install = {kRadio}},
         .error = "В каталоге отсутствует служебный мод проверки обновлений. Установка отложена"},
        {.name = "a service release with dependencies",
         .setup = [](InstallFixture& f) { f.mod(kNotifier).dependencies = {kLib}; },
         .selection = {.to_install = {kRadio}},
         .error = "Служебный мод не должен требовать других модов"},
        {.name = "the first user mod brings the notifier",
         .selection = {.to_install = {kRadio}},
         .lines = {kWithMods, "Установить: Радио 1.0.0", "Установить: Уведомитель 1.0.0"}},
        {.name = "a current notifier is left alone",
         .setup = [](InstallFixture& f) { f.install(f.mod(kNotifier)); f.install(f.mod(kLib)); },
         .selection = {.to_install = {kRadio}},
         .lines = {"Установить: Радио 1.0.0"}},
        {.name = "removing the last user mod removes the notifier",
         .setup = [](InstallFixture& f) { f.install(f.mod(kNotifier)); f.install(f.mod(kRadio)); },
         .selection = {.to_remove = {kRadio}},
         .lines = {"Удалить мод: Радио", "Удалить мод: Уведомитель"},
         .removal_ids = {kRadio}},
        {.name = "removing one of two user mods keeps it",
         .setup = [](InstallFixture& f) {
             f.install(f.mod(kNotifier));
             f.install(f.mod(kRadio));
             f.install(f.mod(kLib));
         },
         .selection = {.to_remove = {kRadio}},
         .lines = {"Удалить мод: Радио"}},
        {.name = "the notifier replaces the older service mod and its stray packages",
         .setup = [](InstallFixture& f) {
             f.install(f.build_release({.id = kLegacy, .version = "3.0.0", .name = "Старый"}));
             auto older = f.build_release({.id = kLegacy, .version = "2.0.0", .content = "older"});
             f.put("mods/1.2.3.4/updater-copy.mtmod", f.package_of(older));
         },
         .selection = {.to_install = {kRadio}},
         .lines = {kWithMods, "Установить: Радио 1.0.0", "Установить: Уведомитель 1.0.0",
                   "Удалить мод: marivento.verdalio_updater",
                   "Будут заменены прежние служебные пакеты: 2. Настройки сохранятся."}},
        {.name = "a newer notifier package in the folder stops the plan",
         .setup = [](InstallFixture& f) {
             auto newer = f.build_release({.id = kNotifier, .version = "2.0.0"});
             f.install(f.mod(kLib));
             f.put("mods/1.2.3.4/" + newer.filename, f.package_of(newer));
         },
         .selection = {.to_install = {kRadio}},
         .error = "На ПК уже установлен более новый служебный мод"},
    });
}

TEST(PrepareInstall, LastRemovalSweepsStrayServicePackages) {
    InstallFixture f;
    auto radio = f.add_release({.id = kRadio, .version = "1.0.0", .name = "Радио"});
    auto notifier = f.add_notifier();
    f.install(radio);
    f.install(notifier);
    auto legacy = f.build_release({.id = kLegacy, .version = "1.0.0"});
    f.put("mods/1.2.3.4/stray.mtmod", f.package_of(legacy));
    f.save_state();
    auto plan = prepare_install(f.client, f.catalog, {.to_remove = {kRadio}});
    ASSERT_TRUE(plan) << plan.error().full_text();
    // The stray copy was adopted as the older service mod and is removed as well.
    EXPECT_EQ(plan->steps, (std::vector<PlanStep>{{PlanStep::Remove{kRadio}},
                                                  {PlanStep::Remove{kNotifier}},
                                                  {PlanStep::Remove{kLegacy}}}));
    EXPECT_EQ(plan->replace_files, (std::map<std::string, std::string>{
                                       {"mods/1.2.3.4/" + notifier.filename, notifier.sha256},
                                       {"mods/1.2.3.4/stray.mtmod", legacy.sha256},
                                   }));
}

TEST(UpdatePlan, Cases) {
    auto outdated_radio = [](InstallFixture& f) {
        f.install(f.mod(kNotifier));
        f.install(f.mod(kLib));
        f.install(f.mod(kRadio), "1.2.3.3");
    };
    run_cases({
        {.name = "everything current gives an empty plan",
         .setup = [](InstallFixture& f) { f.install(f.mod(kNotifier)); f.install(f.mod(kRadio)); },
         .maker = Maker::Update,
         .lines = {}},
        {.name = "an out-of-date notifier alone gives the notifier plan",
         .setup = [](InstallFixture& f) {
             f.install(f.mod(kNotifier));
             f.install(f.mod(kRadio));
             f.add_notifier("1.1.0");
         },
         .maker = Maker::Update,
         // The old package is found by the scan as well.
         .lines = {kNotifierFirst, "Обновить: Уведомитель 1.1.0",
                   "Будут заменены прежние служебные пакеты: 1. Настройки сохранятся.", kNotifierLast}},
        {.name = "an installed version newer than the catalog's is not touched",
         .setup = [](InstallFixture& f) {
             f.install(f.mod(kNotifier));
             f.install(f.build_release({.id = kLib, .version = "1.3.0"}));
         },
         .maker = Maker::Update,
         .lines = {}},
        {.name = "a newer catalog release is installed",
         .setup = [](InstallFixture& f) {
             f.install(f.mod(kNotifier));
             f.install(f.mod(kRadio));
             f.add_release({.id = kRadio, .version = "1.1.0", .name = "Радио"});
         },
         .maker = Maker::Update,
         .lines = {"Обновить: Радио 1.1.0"}},
        {.name = "a mod of another game version with a supporting chain is reinstalled",
         .setup = outdated_radio,
         .maker = Maker::Update,
         .lines = {"Обновить: Радио 1.0.0"}},
        {.name = "without a supporting chain its package is dropped",
         .setup = [&](InstallFixture& f) {
             outdated_radio(f);
             f.mod(kRadio).game_versions = {"1.2.3.3"};
         },
         .maker = Maker::Update,
         .lines = {"Убрать устаревший пакет: Радио"}},
        {.name = "the notifier plan is refused while a mod has another game version",
         .setup = outdated_radio,
         .maker = Maker::Notifier,
         .error = "Для обновления уведомителя нужны установленные моды текущей версии игры и проверенный служебный "
                  "пакет"},
        {.name = "the notifier plan keeps the removal of the older service mod",
         .setup = [](InstallFixture& f) {
             f.install(f.mod(kRadio));
             f.install(f.build_release({.id = kLegacy, .version = "1.0.0", .name = "Старый"}));
         },
         .maker = Maker::Notifier,
         .lines = {kNotifierFirst, "Установить: Уведомитель 1.0.0", "Удалить мод: marivento.verdalio_updater",
                   "Будут заменены прежние служебные пакеты: 1. Настройки сохранятся.", kNotifierLast},
         .removal_ids = {kLegacy}},
    });
}

TEST(UpdatePlan, DropOutdatedSteps) {
    InstallFixture f;
    auto radio = f.add_release({.id = kRadio, .version = "1.0.0", .name = "Радио"}, {"1.2.3.3"});
    f.add_notifier();
    f.install(radio, "1.2.3.3");
    f.save_state();
    auto plan = prepare_update_plan(f.client, f.catalog);
    ASSERT_TRUE(plan) << plan.error().full_text();
    EXPECT_EQ(plan->steps, (std::vector<PlanStep>{{PlanStep::DropOutdated{kRadio}}}));
    EXPECT_EQ(plan->lines, (Lines{"Убрать устаревший пакет: Радио"}));
}

}  // namespace
}  // namespace zode::test
