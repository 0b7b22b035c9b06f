/*
 * Tests check_removal_selection, which takes a plan and the data categories chosen for each mod
 * and returns the plan with its removal steps rewritten. A removal step whose mod has chosen
 * categories becomes a Purge of those groups' paths, while an empty choice or no choice makes it a
 * plain Remove. Steps other than removals, the lines, the removal entries and the download size
 * are carried over unchanged. Choices for mods outside plan.removals, for mods whose entry
 * describes no groups and for unknown categories are refused, as is any removal step without an
 * entry.
 */
#include <gtest/gtest.h>

#include "install/plan.hpp"

namespace zode {
namespace {

const std::string kRadio = "marivento.radio";
const std::string kLib = "marivento.lib";
const std::string kNotifier = "marivento.trv_updates";

// Radio and lib removed (radio with two data groups, lib undescribed), the
// notifier removed with them, skin installed.
Plan sample_plan() {
    Plan plan;
    ModRelease skin;
    skin.id = "marivento.skin";
    plan.steps = {
        {PlanStep::Install{skin}},
        {PlanStep::Remove{kLib}},
        {PlanStep::Purge{kRadio, "aa", {"mods/configs/marivento/radio"}, {"settings"}}},
        {PlanStep::Remove{kNotifier}},
    };
    plan.lines = {"Установить: Шкурка 1.0.0", "Удалить мод: Библиотека",
                  "Удалить полностью: Радио (настройки и данные будут удалены)", "Данные: mods/configs/marivento/radio",
                  "Удалить мод: Уведомитель"};
    plan.removals = {
        {kLib, "Библиотека", "bb", std::nullopt},
        {kRadio, "Радио", "aa",
         std::vector<DataGroup>{{"settings", {"mods/configs/marivento/radio"}},
                                {"cache", {"mods/configs/marivento/radio.cache"}}}},
    };
    plan.download_bytes = 10;
    return plan;
}

using Choices = std::map<std::string, std::set<std::string>>;

TEST(RemovalSelection, Refusals) {
    struct Case {
        std::string name;
        Plan plan;
        Choices choices;
        std::string error;
    };
    // Drops lib's entry, so its Remove step has nothing to match and the plan is refused even with
    // no choices.
    Plan without_entry = sample_plan();
    without_entry.removals.erase(without_entry.removals.begin());
    std::vector<Case> cases = {
        {"a mod only installed by the plan", sample_plan(), {{"marivento.skin", {"settings"}}},
         "Выбраны данные мода вне плана удаления"},
        {"any choice when nothing is removed", Plan{}, {{kRadio, {}}}, "Выбраны данные мода вне плана удаления"},
        {"a service mod has no entry to choose from", sample_plan(), {{kNotifier, {"settings"}}},
         "Выбраны данные мода вне плана удаления"},
        {"data of an undescribed mod", sample_plan(), {{kLib, {"settings"}}},
         "Этот мод не описывает свои данные; сохраните их"},
        {"a category the mod does not have", sample_plan(), {{kRadio, {"history"}}}, "Неизвестная категория удаления"},
        {"a removal step without entry", without_entry, {}, "Отсутствует описание удаления"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = check_removal_selection(c.plan, c.choices);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().short_text(), c.error);
    }
}

TEST(RemovalSelection, ChoicesBecomeFullOrPlainRemovals) {
    Plan plan = sample_plan();
    // Choosing both groups purges both groups' paths and keeps the digest "aa" from radio's entry.
    auto converted = check_removal_selection(plan, {{kRadio, {"cache", "settings"}}});
    ASSERT_TRUE(converted) << converted.error().full_text();
    EXPECT_EQ(converted->steps[2],
              (PlanStep{PlanStep::Purge{kRadio,
                                        "aa",
                                        {"mods/configs/marivento/radio", "mods/configs/marivento/radio.cache"},
                                        {"cache", "settings"}}}));
    EXPECT_EQ(converted->steps[1], (PlanStep{PlanStep::Remove{kLib}}));
    EXPECT_EQ(converted->steps[3], (PlanStep{PlanStep::Remove{kNotifier}}));
    // Everything but the removal steps stays, the lines included.
    EXPECT_EQ(converted->steps[0], plan.steps[0]);
    EXPECT_EQ(converted->lines, plan.lines);
    EXPECT_EQ(converted->removals, plan.removals);
    EXPECT_EQ(converted->download_bytes, plan.download_bytes);

    // An empty choice, or none, turns a planned full removal back into a plain one.
    for (const Choices& choices : {Choices{{kRadio, {}}}, Choices{}}) {
        auto plain = check_removal_selection(plan, choices);
        ASSERT_TRUE(plain) << plain.error().full_text();
        EXPECT_EQ(plain->steps[2], (PlanStep{PlanStep::Remove{kRadio}}));
    }
}

TEST(RemovalSelection, ServiceStepsStayAsTheyAre) {
    Plan plan = sample_plan();
    // A Purge for the notifier, which has no removal entry, is neither refused nor rewritten when
    // no choice names it.
    plan.steps[3] = PlanStep{PlanStep::Purge{kNotifier, "cc", {}, {}}};
    auto converted = check_removal_selection(plan, {});
    ASSERT_TRUE(converted) << converted.error().full_text();
    EXPECT_EQ(converted->steps[3], plan.steps[3]);
}

}  // namespace
}  // namespace zode
