// The texts of the plan and message dialogs, chosen by the window's state,
// read back from the element registry of whole frames.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/mod_id.hpp"
#include "gui/frame.hpp"
#include "gui/model/app.hpp"
#include "gui_layout/elements.hpp"
#include "support/headless_ui.hpp"
#include "support/model_fixture.hpp"
#include "support/temp_dir.hpp"

namespace zode::gui {
namespace {

using gui_layout::find_element;

// The window on a headless context: preview, so that no job ever starts,
// with the state each case sets.
struct TextsWindow {
    test::TempDir dir;
    test::HeadlessUi ui;
    std::unique_ptr<ManagerApp> app;
    platform::FrameInput input;

    TextsWindow() {
        LaunchOptions options;
        options.preview = true;
        options.data_dir = dir / "data";
        AppEnvironment environment;
        environment.textures = std::make_shared<test::FakeTextures>();
        auto made = create_app(options, std::move(environment));
        EXPECT_TRUE(made) << made.error().full_text();
        app = std::move(*made);
        input.width = 1440;
        input.height = 900;
    }
    test::HeadlessUi::Draw draw() {
        return [this] { update(*app, input, {}); };
    }
    // Areas sized by their content need a frame to measure it.
    void frames() {
        for (int i = 0; i < 3; ++i) ui.frame(draw());
    }
    // What follows `prefix` in every path of the last frame that starts with it.
    static std::vector<std::string> texts_under(std::string_view prefix) {
        std::vector<std::string> texts;
        for (const std::string& path : gui_layout::element_paths())
            if (path.starts_with(prefix)) texts.push_back(path.substr(prefix.size()));
        return texts;
    }
};

// A folder of game version kVersion that was updated from kOtherVersion: the
// skin has a release for the new version, the radio and a mod half installed
// before the update (pending) have none, and the service mods, the older one
// without a release too, are never counted.
void updated_folder(ManagerApp& app, bool waiting_mods) {
    const std::string notifier(ServiceModIds::notifier);
    const std::string legacy(ServiceModIds::legacy);
    app.catalog_view.mods = {test::release(notifier, "2.0.0"), test::release(test::kSkin, "1.1.0"),
                             test::release(test::kRadio, "1.0.0", {test::kOtherVersion})};
    app.install_state = default_state();
    const auto old = [](const std::string& id) {
        return test::record_of(test::release(id), test::kOtherVersion);
    };
    app.install_state.installed[notifier] = old(notifier);
    app.install_state.installed[legacy] = old(legacy);
    app.install_state.installed[test::kSkin] = old(test::kSkin);
    if (waiting_mods) {
        app.install_state.installed[test::kRadio] = old(test::kRadio);
        app.install_state.pending["marivento.panel"] = old("marivento.panel");
    }
    mark_view_changed(app);
}

TEST(PlanDialogTexts, NotesFollowTheModeTheFolderAndTheWaitingMods) {
    const std::string version = fmt::format("Для версии игры {}", test::kVersion);
    const std::string dropped = "Устаревшие пакеты уберём автоматически. Настройки и плейлисты сохранятся.";
    const std::string kept = "Настройки и личные данные сохранятся, если не выбрать их удаление.";
    struct Case {
        const char* what;
        bool updating;
        bool folder;
        bool waiting_mods;
        std::vector<PlanStep> steps;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"an update while two mods wait for their authors", true, true, true,
         {{PlanStep::Install{test::release(test::kSkin, "1.1.0")}}, {PlanStep::DropOutdated{test::kRadio}}},
         {version, dropped, "Ожидают проверки автором: 2. Они останутся в вашем наборе."}},
        {"an update that only drops packages, mods waiting", true, true, true,
         {{PlanStep::DropOutdated{test::kRadio}}},
         {version, dropped, "Ожидают проверки автором: 2. Они останутся в вашем наборе."}},
        {"an update that also removes the older service mod", true, true, true,
         {{PlanStep::Remove{std::string(ServiceModIds::legacy)}}, {PlanStep::DropOutdated{test::kRadio}}},
         {version, dropped, "Ожидают проверки автором: 2. Они останутся в вашем наборе."}},
        {"an update with nothing waiting but the service mods", true, true, false,
         {{PlanStep::Install{test::release(test::kSkin, "1.1.0")}}}, {version, dropped}},
        {"an update with no folder open counts nothing", true, false, true,
         {{PlanStep::DropOutdated{test::kRadio}}}, {"Для версии игры ", dropped}},
        {"a removal outside an update, mods waiting", false, true, true, {{PlanStep::Remove{test::kRadio}}}, {kept}},
        {"an install outside an update, mods waiting", false, true, true,
         {{PlanStep::Install{test::release(test::kSkin, "1.1.0")}}}, {}},
    };
    for (const Case& c : cases) {
        TextsWindow window;
        ManagerApp& app = *window.app;
        updated_folder(app, c.waiting_mods);
        if (c.folder) app.game_client = test::client();
        app.updating_mode = c.updating;
        app.pending_plan = Plan{};
        app.pending_plan->steps = c.steps;
        app.plan_dialog_open = true;
        window.frames();
        EXPECT_EQ(TextsWindow::texts_under("workshop-install-confirm/plan/note/"), c.notes) << c.what;
    }
}

TEST(PlanDialogTexts, EveryStepHasARowThenTheServiceCard) {
    TextsWindow window;
    ManagerApp& app = *window.app;
    const std::string notifier(ServiceModIds::notifier);
    app.game_client = test::client();
    app.pending_plan = Plan{};
    app.pending_plan->steps = {{PlanStep::Install{test::release(test::kSkin)}},
                               {PlanStep::Install{test::release(notifier, "2.0.0")}},
                               {PlanStep::Remove{test::kRadio}}};
    app.plan_dialog_open = true;
    window.frames();
    EXPECT_EQ(TextsWindow::texts_under("workshop-install-confirm/plan/title/"),
              (std::vector<std::string>{test::kSkin, notifier, test::kRadio}));
    // The card comes after the last row.
    const auto last_row = find_element("workshop-install-confirm/plan/title/" + test::kRadio);
    const auto card = find_element("workshop-install-confirm/card-title/Проверка обновлений TRV Zode");
    ASSERT_TRUE(last_row && card);
    EXPECT_GT(card->min.y, last_row->max.y);
}

TEST(MessageDialogTexts, SummaryDetailsButtonAndFullTextByState) {
    const std::string long_line(300, 'x');
    struct Case {
        const char* what;
        std::string message;
        bool details_open;
        std::string summary;
        const char* button;  // nullptr: none
        bool full_text;
    };
    const Case cases[] = {
        {"one line", "Не найден пакет", false, "Не найден пакет", nullptr, false},
        {"one line, the flag left open", "Не найден пакет", true, "Не найден пакет", nullptr, false},
        {"two lines, folded", "Первая\nВторая", false, "Первая", "Показать подробности", false},
        {"two lines, unfolded", "Первая\nВторая", true, "Первая", "Скрыть подробности", true},
        {"the running game, unfolded", "Сначала закройте игру: WorldOfTanks.exe\nещё строка", true,
         "Закройте «Мир танков» и повторите действие.", nullptr, false},
        {"empty", "", false, "Не удалось выполнить действие.", nullptr, false},
        {"a carriage return and a line feed at the end", "Текст\r\n", false, "Текст", "Показать подробности", false},
        {"a line feed first, unfolded", "\nпричина", true, "", "Скрыть подробности", true},
        {"a long line, unfolded", long_line, true, std::string(220, 'x') + "…", "Скрыть подробности", true},
    };
    for (const Case& c : cases) {
        TextsWindow window;
        window.app->message = c.message;
        window.app->message_details_open = c.details_open;
        window.frames();
        EXPECT_EQ(TextsWindow::texts_under("workshop-message/message/text/"), std::vector<std::string>{c.summary})
            << c.what;
        for (const char* label : {"Показать подробности", "Скрыть подробности"}) {
            const bool expected = c.button && std::string_view(c.button) == label;
            EXPECT_EQ(find_element(std::string("workshop-message/") + label).has_value(), expected)
                << c.what << ": " << label;
        }
        EXPECT_EQ(find_element("workshop-message/message/full-text").has_value(), c.full_text) << c.what;
    }
}

TEST(MessageDialogTexts, TheDetailsButtonFoldsAndUnfoldsTheFullText) {
    TextsWindow window;
    window.app->message = "Операция остановлена\nпричина";
    window.frames();
    ASSERT_TRUE(window.ui.click("workshop-message/message/details", window.draw(), false));
    window.frames();
    EXPECT_TRUE(window.app->message_details_open);
    EXPECT_TRUE(find_element("workshop-message/Скрыть подробности"));
    EXPECT_TRUE(find_element("workshop-message/message/full-text"));
    ASSERT_TRUE(window.ui.click("workshop-message/message/details", window.draw(), false));
    window.frames();
    EXPECT_FALSE(window.app->message_details_open);
    EXPECT_TRUE(find_element("workshop-message/Показать подробности"));
    EXPECT_FALSE(find_element("workshop-message/message/full-text"));
}

}  // namespace
}  // namespace zode::gui
