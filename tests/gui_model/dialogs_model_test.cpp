#include <gtest/gtest.h>

#include "gui/model/dialogs_model.hpp"
#include "gui/model/dispatch.hpp"
#include "gui/model/settings_model.hpp"
#include "gui/model/spawners.hpp"
#include "support/model_fixture.hpp"

namespace zode::gui {
namespace {

using test::release;

using test::kRadio;
using test::kSkin;
using test::kNotifier;
const std::string kLegacy(ServiceModIds::legacy);

PlanStep install(const std::string& id, const std::string& version = "1.0.0") {
    return {PlanStep::Install{release(id, version)}};
}
PlanStep remove(const std::string& id) { return {PlanStep::Remove{id}}; }
PlanStep drop(const std::string& id) { return {PlanStep::DropOutdated{id}}; }

Plan plan_of(std::vector<PlanStep> steps) {
    Plan plan;
    plan.steps = std::move(steps);
    return plan;
}

RemovalEntry removal(const std::string& id, std::optional<std::vector<DataGroup>> groups) {
    return {id, "Мод " + id, "", std::move(groups)};
}

TEST(PlanDialogModel, TitleAndConfirmButtonPerPlanShape) {
    struct Case {
        const char* what;
        std::vector<PlanStep> steps;
        bool updating;
        std::string title;
        ConfirmButton button;
    };
    const Case cases[] = {
        {"removals only are a danger", {remove(kRadio)}, false, "Удаление модов", {"Удалить моды", true}},
        {"install and removal together", {install(kSkin), remove(kRadio)}, false, "Применить изменения",
         {"Применить", false}},
        {"the update plan that only drops outdated packages", {drop(kRadio)}, true, "Обновление модов",
         {"Убрать устаревшие пакеты", false}},
        {"the update plan that installs", {install(kRadio), drop(kSkin)}, true, "Обновление модов",
         {"Обновить моды", false}},
        {"the notifier alone", {install(kNotifier)}, false, "Установка и обновление", {"Применить", false}},
        {"the notifier replacing the older service mod", {remove(kLegacy), install(kNotifier)}, false,
         "Применить изменения", {"Применить", false}},
    };
    for (const Case& c : cases) {
        const PlanShape shape = plan_shape(plan_of(c.steps));
        EXPECT_EQ(plan_dialog_title(shape, c.updating), c.title) << c.what;
        EXPECT_EQ(plan_confirm_button(shape, c.updating, {}), c.button) << c.what;
    }
}

TEST(PlanDialogModel, OneTickedCategoryFlipsTheButtonAndEmptySetsCountNothing) {
    const PlanShape shape = plan_shape(plan_of({install(kSkin), remove(kRadio)}));
    std::map<std::string, std::set<std::string>> choices{{kRadio, {}}, {kSkin, {}}};
    EXPECT_EQ(plan_confirm_button(shape, false, choices).text, "Применить");
    EXPECT_EQ(removal_toggle_label(choices, true), "Скрыть настройки удаления");
    EXPECT_EQ(removal_toggle_label(choices, false), "Настройки удаления данных…");
    choices[kRadio].insert("cache");
    EXPECT_EQ(plan_confirm_button(shape, false, choices), (ConfirmButton{"Удалить моды и данные", true}));
    choices[kRadio].insert("playlists");
    choices[kSkin].insert("other");
    // The count shows whether the options are open or folded.
    EXPECT_EQ(removal_toggle_label(choices, true), "Настройки удаления · выбрано категорий: 3");
    EXPECT_EQ(removal_toggle_label(choices, false), "Настройки удаления · выбрано категорий: 3");
}

TEST(PlanDialogModel, ToggleShownOnlyForDescribedData) {
    Plan plan = plan_of({remove(kRadio), remove(kSkin)});
    plan.removals = {removal(kRadio, std::nullopt), removal(kSkin, std::vector<DataGroup>{})};
    EXPECT_FALSE(removal_toggle_shown(plan));
    plan.removals[1].data_groups = std::vector<DataGroup>{{"cache", {"cache"}}};
    EXPECT_TRUE(removal_toggle_shown(plan));
}

TEST(PlanDialogModel, DownloadInKibRoundsUp) {
    struct Case {
        std::uint64_t bytes, kib;
    };
    for (const Case c : {Case{1, 1}, Case{1024, 1}, Case{1025, 2}, Case{2048, 2}, Case{1'048'577, 1025}})
        EXPECT_EQ(download_kib(c.bytes), c.kib) << c.bytes;
}

TEST(PlanDialogModel, OneRowPerStepInPlanOrderThenTheServiceCard) {
    auto app = test::bare_app();
    app->install_state.installed[kRadio] = test::record_of(release(kRadio));
    app->install_state.installed[kLegacy] = test::record_of(release(kLegacy));
    Plan plan = plan_of({install(kRadio, "1.1.0"), install(kSkin), remove(kLegacy), install(kNotifier, "2.0.0"),
                         drop("marivento.old")});
    plan.removals = {removal(kLegacy, std::vector<DataGroup>{{"settings", {"settings.json"}}})};
    struct Row {
        std::string id, title, status;
        RowTone tone;
        std::size_t groups;
    };
    const Row expected[] = {
        {kRadio, "Мод " + kRadio, "Обновление · 1.1.0", RowTone::Info, 0},
        {kSkin, "Мод " + kSkin, "Установка · 1.0.0", RowTone::Info, 0},
        // Both service mods keep their rows, under the service title.
        {kLegacy, "Проверка обновлений TRV Zode", "Будет удалён", RowTone::Danger, 1},
        {kNotifier, "Проверка обновлений TRV Zode", "Установка · 2.0.0", RowTone::Info, 0},
        {"marivento.old", "marivento.old", "Ожидает проверки", RowTone::Muted, 0},
    };
    const auto rows = plan_rows(*app, plan);
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, expected[i].id) << i;
        EXPECT_EQ(rows[i].title, expected[i].title) << expected[i].id;
        EXPECT_EQ(rows[i].status, expected[i].status) << expected[i].id;
        EXPECT_EQ(rows[i].tone, expected[i].tone) << expected[i].id;
        EXPECT_EQ(rows[i].groups.size(), expected[i].groups) << expected[i].id;
    }
    EXPECT_EQ(service_card_value(*app, plan), "Установится вместе с модами");
    EXPECT_EQ(service_card_value(*app, plan_of({remove(kRadio)})), std::nullopt);
}

TEST(PlanDialogModel, ServiceRowAndCardFollowTheInstallState) {
    enum class Held { No, Installed, Pending };
    struct Case {
        const char* what;
        Held held;
        bool with_user_mod;
        std::string row, card;
    };
    const Case cases[] = {
        {"new, alone", Held::No, false, "Установка · 2.0.0", "Установка · 2.0.0"},
        {"new, with a user mod", Held::No, true, "Установка · 2.0.0", "Установится вместе с модами"},
        {"installed, alone", Held::Installed, false, "Обновление · 2.0.0", "Обновление · 2.0.0"},
        {"installed, with a user mod", Held::Installed, true, "Обновление · 2.0.0", "Обновление · 2.0.0"},
        // A pending record makes the row an update; the card counts installed records only.
        {"pending, alone", Held::Pending, false, "Обновление · 2.0.0", "Установка · 2.0.0"},
    };
    for (const Case& c : cases) {
        auto app = test::bare_app();
        if (c.held == Held::Installed) app->install_state.installed[kNotifier] = test::record_of(release(kNotifier));
        if (c.held == Held::Pending) app->install_state.pending[kNotifier] = test::record_of(release(kNotifier));
        std::vector<PlanStep> steps{install(kNotifier, "2.0.0")};
        if (c.with_user_mod) steps.push_back(install(kSkin));
        const Plan plan = plan_of(steps);
        const auto rows = plan_rows(*app, plan);
        ASSERT_EQ(rows.size(), steps.size()) << c.what;
        EXPECT_EQ(rows[0].title, "Проверка обновлений TRV Zode") << c.what;
        EXPECT_EQ(rows[0].status, c.row) << c.what;
        EXPECT_EQ(rows[0].tone, RowTone::Info) << c.what;
        EXPECT_EQ(service_card_value(*app, plan), c.card) << c.what;
    }
}

TEST(PlanDialogModel, UnknownCategoryIsOtherData) {
    EXPECT_EQ(data_group_label("cache"), "Кэш");
    EXPECT_EQ(data_group_label("zzz"), "Прочие данные");
}

TEST(PlanDialogModel, ConfirmInPreviewOrWhileBusyGivesNoEffect) {
    for (const bool preview : {true, false}) {
        auto app = test::bare_app();
        app->game_client = test::client();
        app->pending_plan = plan_of({remove(kRadio)});
        app->plan_dialog_open = true;
        app->options.preview = preview;
        app->busy = !preview;
        confirm_pending_plan(*app);
        EXPECT_TRUE(app->jobs.empty()) << preview;
        EXPECT_TRUE(app->plan_dialog_open) << preview;
        EXPECT_EQ(app->status, "") << preview;
    }
}

TEST(PlanDialogModel, RefusedChoiceKeepsThePlan) {
    auto app = test::bare_app();
    app->game_client = test::client();
    Plan plan = plan_of({remove(kRadio)});
    plan.removals = {removal(kRadio, std::nullopt)};
    app->pending_plan = plan;
    app->plan_dialog_open = true;
    app->removal_choices[kRadio] = {"cache"};
    confirm_pending_plan(*app);
    EXPECT_TRUE(app->jobs.empty());
    EXPECT_FALSE(app->busy);
    EXPECT_TRUE(app->plan_dialog_open);
    EXPECT_EQ(app->pending_plan, plan);
    ASSERT_TRUE(app->message);
    EXPECT_NE(app->message->find("Этот мод не описывает свои данные"), std::string::npos) << *app->message;
}

TEST(PlanDialogModel, CloseRequestsAreRefusedWhileBusy) {
    auto app = test::bare_app();
    app->pending_plan = plan_of({remove(kRadio)});
    app->plan_dialog_open = true;
    app->removal_options_open = true;
    app->removal_choices[kRadio] = {"cache"};
    app->busy = true;
    close_plan_dialog(*app, false);
    EXPECT_TRUE(app->plan_dialog_open);
    app->busy = false;
    close_plan_dialog(*app, false);
    EXPECT_FALSE(app->plan_dialog_open);
    EXPECT_FALSE(app->pending_plan);
    EXPECT_TRUE(app->removal_choices.empty());
    EXPECT_FALSE(app->removal_options_open);

    app->updates_dialog_open = true;
    app->busy = true;
    close_updates_dialog(*app, false);
    EXPECT_TRUE(app->updates_dialog_open);
}

TEST(MessageDialogModel, TitleFirstLineAndDetails) {
    const std::string long_line(300, 'x');
    const std::string cyrillic(300, 'a');
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "ж";
    std::string wide_cut;
    for (int i = 0; i < 220; ++i) wide_cut += "ж";
    struct Case {
        const char* what;
        std::string message;
        std::string title;
        std::string first_line;
        bool details;
    };
    const Case cases[] = {
        {"the running game, several lines", "Сначала закройте игру: WorldOfTanks.exe\nещё строка", "Игра запущена",
         "Закройте «Мир танков» и повторите действие.", false},
        {"one line", "Не найден пакет", "TRV Zode", "Не найден пакет", false},
        {"two lines", "Первая\nВторая", "TRV Zode", "Первая", true},
        {"\\r\\n last", "Текст\r\n", "TRV Zode", "Текст", true},
        {"300 characters", long_line, "TRV Zode", std::string(220, 'x') + "…", true},
        {"300 two-byte characters are cut at code points", wide, "TRV Zode", wide_cut + "…", true},
        {"exactly 220 stay", wide_cut, "TRV Zode", wide_cut, false},
        {"\\r\\n inside", "Первая\r\nвторая", "TRV Zode", "Первая", true},
        {"a carriage return without a line feed stays", "Текст\r", "TRV Zode", "Текст\r", false},
        {"a carriage return inside the line stays", "Те\rкст\nещё", "TRV Zode", "Те\rкст", true},
        {"empty", "", "TRV Zode", "Не удалось выполнить действие.", false},
        {"starting with a line feed", "\nпричина", "TRV Zode", "", true},
    };
    for (const Case& c : cases) {
        const MessageView view = message_view(c.message);
        EXPECT_EQ(view.title, c.title) << c.what;
        EXPECT_EQ(view.first_line, c.first_line) << c.what;
        EXPECT_EQ(view.details_button, c.details) << c.what;
    }
}

TEST(MessageDialogModel, FileCheckKeepsTheLinesThatAreNotHealthy) {
    const std::vector<std::string> report = {
        "mods/a.mtmod: исправен",
        "mods/b.mtmod: изменён",
        "mods/c.mtmod: исправен",
        ": исправен",  // exactly the suffix: healthy as far as the text goes
        "исправен",    // shorter than the suffix
    };
    EXPECT_EQ(lines_needing_attention(report), (std::vector<std::string>{"mods/b.mtmod: изменён", "исправен"}));
}

TEST(SettingsModel, ThemeLabels) {
    EXPECT_EQ(theme_label("dark"), "Тёмная тема");
    EXPECT_EQ(theme_label("light"), "Светлая тема");
    EXPECT_EQ(theme_label("Dark"), "Как в системе");
    EXPECT_EQ(theme_label("system"), "Как в системе");
}

TEST(SettingsModel, ButtonsFollowBusyPreviewFolderAndSelection) {
    auto app = test::bare_app();
    EXPECT_TRUE(folder_buttons_enabled(*app));
    EXPECT_FALSE(verify_files_enabled(*app));  // no folder
    app->game_client = test::client();
    EXPECT_TRUE(save_settings_enabled(*app));
    EXPECT_FALSE(notifier_button_enabled(*app));  // no repository
    app->signed_repository = test::repository_with({});
    EXPECT_TRUE(notifier_button_enabled(*app));
    app->selection.to_remove.insert(kRadio);
    EXPECT_FALSE(notifier_button_enabled(*app));
    app->selection = {};
    app->busy = true;
    EXPECT_FALSE(folder_buttons_enabled(*app) || verify_files_enabled(*app) || save_settings_enabled(*app) ||
                 notifier_button_enabled(*app));
    app->busy = false;
    app->options.preview = true;
    EXPECT_FALSE(folder_buttons_enabled(*app) || verify_files_enabled(*app) || save_settings_enabled(*app));
}

TEST(SettingsModel, VersionLine) {
    auto app = test::bare_app();
    app->catalog_checking = true;
    EXPECT_EQ(app_version_line(*app), "Проверяю доступную версию…");
    app->catalog_checking = false;
    EXPECT_EQ(app_version_line(*app), "Доступную версию пока не удалось проверить.");
    app->signed_repository = test::repository_with({});
    EXPECT_EQ(app_version_line(*app), "Обновлений приложения нет.");
}

TEST(SettingsModel, DetectedClientLabel) {
    GameClient client = test::client("1.2.3.4", "/games/wot");
    client.test_client = true;
    EXPECT_EQ(detected_client_label(client), "Общий тест · 1.2.3.4 — " + display_path("/games/wot"));
}

}  // namespace
}  // namespace zode::gui
