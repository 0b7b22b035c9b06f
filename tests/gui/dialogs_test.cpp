// The dialog bodies and the settings screen driven through scripted frames.

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "core/mod_id.hpp"
#include "gui/model/dialogs_model.hpp"
#include "gui/model/dispatch.hpp"
#include "gui/model/jobs.hpp"
#include "gui/screens.hpp"
#include "gui_layout/elements.hpp"
#include "gui_layout/modal.hpp"
#include "gui_layout/theme.hpp"
#include "support/headless_ui.hpp"
#include "support/child_process.hpp"
#include "support/game_folder.hpp"
#include "support/running_game.hpp"
#include "support/temp_dir.hpp"
#include "install/state.hpp"
#include "install/transaction.hpp"
#include "zode_version.hpp"
#include "platform/files.hpp"

namespace zode::gui {
namespace {

using gui_layout::find_element;

const std::string kRadio = "marivento.radio";

std::unique_ptr<ManagerApp> bare_app() {
    auto app = std::make_unique<ManagerApp>();
    auto channel = JobChannel::make();
    app->job_sender = channel.sender;
    app->job_receiver = std::move(channel.receiver);
    app->game_client = GameClient{.root = "/game", .version = "1.2.3.4", .lesta_confirmed = true};
    return app;
}

// A removal of one mod that describes its playlists and its cache.
Plan removal_plan() {
    Plan plan;
    plan.steps = {PlanStep{PlanStep::Remove{kRadio}}};
    plan.removals = {RemovalEntry{kRadio, "Радио", "", std::vector<DataGroup>{
                                                             {"playlists", {"mods/configs/marivento.radio/lists"}},
                                                             {"cache", {"mods/configs/marivento.radio/cache"}},
                                                         }}};
    return plan;
}

struct Harness {
    test::HeadlessUi ui;
    platform::FrameInput input;
    platform::FrameOutput output;
    ManagerApp& app;
    bool closed = false;

    explicit Harness(ManagerApp& a) : app(a) {}

    void plan_frame() {
        gui_layout::apply_theme("dark", {});
        FrameContext frame{input, output};
        gui_layout::begin_modal({.id = "workshop-install-confirm", .title = "План", .width = 640});
        closed = show_plan_dialog(app, frame) || closed;
        gui_layout::end_modal();
    }
    // A few frames, so that areas sized by their content have measured it.
    void settle() {
        for (int i = 0; i < 3; ++i) ui.frame([&] { plan_frame(); });
    }
    bool click_plan(std::string_view id) {
        return ui.click(std::string("workshop-install-confirm/") + std::string(id), [&] { plan_frame(); }, false);
    }
    void settings_frame() {
        gui_layout::apply_theme("dark", {});
        FrameContext frame{input, output};
        show_settings(app, frame);
    }
    bool click_settings(std::string_view path) {
        return ui.click(path, [&] { settings_frame(); });
    }
};

TEST(PlanDialogView, TickingCacheAndConfirmingPurgesOnlyTheCachePaths) {
    auto app = bare_app();
    app->pending_plan = removal_plan();
    app->plan_dialog_open = true;
    Harness h(*app);
    h.settle();
    ASSERT_TRUE(h.click_plan("plan/toggle"));
    h.settle();
    ASSERT_TRUE(h.click_plan("plan/check/marivento.radio/cache"));
    EXPECT_EQ(app->removal_choices[kRadio], (std::set<std::string>{"cache"}));
    h.settle();
    ASSERT_TRUE(h.click_plan("plan/confirm"));
    ASSERT_EQ(app->jobs.size(), 1u);
    const auto* apply = std::get_if<job::ApplyPlan>(&app->jobs.back());
    ASSERT_TRUE(apply);
    ASSERT_EQ(apply->plan.steps.size(), 1u);
    const auto* purge = std::get_if<PlanStep::Purge>(&apply->plan.steps[0].kind);
    ASSERT_TRUE(purge);
    EXPECT_EQ(purge->paths, (std::vector<std::string>{"mods/configs/marivento.radio/cache"}));
    EXPECT_EQ(app->status, "Удаляю выбранные моды…");
    EXPECT_FALSE(app->plan_dialog_open);
}

TEST(PlanDialogView, TheSameRemovalPreparedAgainStartsUntickedAndFolded) {
    auto app = bare_app();
    app->pending_plan = removal_plan();
    app->plan_dialog_open = true;
    Harness h(*app);
    h.settle();
    ASSERT_TRUE(h.click_plan("plan/toggle"));
    h.settle();
    ASSERT_TRUE(h.click_plan("plan/check/marivento.radio/playlists"));
    ASSERT_TRUE(h.click_plan("plan/cancel"));
    EXPECT_TRUE(h.closed);
    close_plan_dialog(*app, true);
    apply_message(*app, PlanReady{removal_plan()});
    EXPECT_TRUE(app->plan_dialog_open);
    EXPECT_FALSE(app->removal_options_open);
    EXPECT_EQ(chosen_category_count(app->removal_choices), 0u);
    h.settle();
    h.settle();
    EXPECT_FALSE(find_element("workshop-install-confirm/plan/check/marivento.radio/playlists"));
}

TEST(PlanDialogView, WhileBusyTheButtonsDoNothing) {
    auto app = bare_app();
    app->pending_plan = removal_plan();
    app->plan_dialog_open = true;
    app->busy = true;
    Harness h(*app);
    h.settle();
    ASSERT_TRUE(h.click_plan("plan/confirm"));
    ASSERT_TRUE(h.click_plan("plan/cancel"));
    EXPECT_FALSE(h.closed);
    EXPECT_TRUE(app->jobs.empty());
    EXPECT_FALSE(find_element("workshop-install-confirm/plan/confirm")->enabled);
    // The toggle stays usable.
    ASSERT_TRUE(h.click_plan("plan/toggle"));
    EXPECT_TRUE(app->removal_options_open);
}

TEST(SettingsView, ChoosingTheCurrentThemeSavesNothing) {
    const test::TempDir dir;
    auto app = bare_app();
    app->preferences.theme = "dark";
    app->preferences_path = dir.path() / "preferences.json";
    Harness h(*app);
    h.ui.window_frame([&] { h.settings_frame(); });
    ASSERT_TRUE(h.click_settings("settings/theme"));
    ASSERT_TRUE(h.click_settings("settings/theme/dark"));
    EXPECT_FALSE(std::filesystem::exists(app->preferences_path));
    EXPECT_EQ(app->preferences.theme, "dark");
    h.ui.window_frame([&] { h.settings_frame(); });
    h.ui.window_frame([&] { h.settings_frame(); });
    ASSERT_TRUE(h.click_settings("settings/theme"));
    h.ui.window_frame([&] { h.settings_frame(); });
    ASSERT_TRUE(h.click_settings("settings/theme/light"));
    EXPECT_EQ(app->preferences.theme, "light");
    EXPECT_TRUE(std::filesystem::exists(app->preferences_path));
}

TEST(SettingsView, JobButtonsDisabledInPreviewAndWhileBusy) {
    for (const bool preview : {true, false}) {
        auto app = bare_app();
        app->options.preview = preview;
        app->busy = !preview;
        Harness h(*app);
        h.ui.window_frame([&] { h.settings_frame(); });
        h.ui.window_frame([&] { h.settings_frame(); });
        for (const char* id : {"settings/pick-folder", "settings/apply-path", "settings/verify-files", "settings/save"}) {
            const auto element = find_element(id);
            ASSERT_TRUE(element) << id;
            EXPECT_FALSE(element->enabled) << id << " preview " << preview;
            h.click_settings(id);
        }
        EXPECT_TRUE(app->jobs.empty());
    }
}

TEST(SettingsView, NotifierButtonDisabledWithASelectionOrNoRepository) {
    struct Case {
        const char* what;
        bool repository;
        bool selected;
        bool enabled;
    };
    for (const Case c : {Case{"ready", true, false, true}, Case{"a mod marked", true, true, false},
                         Case{"no repository", false, false, false}}) {
        auto app = bare_app();
        ModRelease notifier;
        notifier.id = std::string(ServiceModIds::notifier);
        notifier.version = "1.0.0";
        notifier.game_versions = {app->game_client->version};
        app->catalog_view.mods = {notifier};
        app->install_state.installed[kRadio] =
            Installed{.version = "1.0.0", .game_version = app->game_client->version, .file = "mods/x/r.mtmod"};
        if (c.repository) app->signed_repository = SignedRepository{};
        if (c.selected) app->selection.to_remove.insert(kRadio);
        Harness h(*app);
        h.ui.window_frame([&] { h.settings_frame(); });
        h.ui.window_frame([&] { h.settings_frame(); });
        const auto element = find_element("settings/notifier");
        ASSERT_TRUE(element) << c.what;
        EXPECT_EQ(element->enabled, c.enabled) << c.what;
        h.click_settings("settings/notifier");
        EXPECT_EQ(app->jobs.size(), c.enabled ? 1u : 0u) << c.what;
    }
}

TEST(UpdatesDialogView, WhileBusyCloseAndTheUpdateButtonsDoNothing) {
    auto app = bare_app();
    app->signed_repository = SignedRepository{};
    app->catalog_view.mods = {ModRelease{.id = kRadio, .name = "Радио", .version = "2.0.0", .game_versions = {"1.2.3.4"}}};
    app->install_state.installed[kRadio] = Installed{.version = "1.0.0", .game_version = "1.2.3.4", .file = "mods/r.mtmod"};
    app->updates_dialog_open = true;
    app->busy = true;
    test::HeadlessUi ui;
    platform::FrameInput input;
    platform::FrameOutput output;
    bool closed = false;
    const auto draw = [&] {
        gui_layout::apply_theme("dark", {});
        FrameContext frame{input, output};
        gui_layout::begin_modal({.id = "workshop-updates", .title = "Доступные обновления", .width = 540});
        closed = show_updates_dialog(*app, frame) || closed;
        if (gui_layout::end_modal().asks_to_close) close_updates_dialog(*app, false);
    };
    ui.frame(draw);
    ui.frame(draw);
    ASSERT_TRUE(ui.click("workshop-updates/updates/mods", draw, false));
    ASSERT_TRUE(ui.click("workshop-updates/dialog/close", draw, false));
    ASSERT_TRUE(ui.click("workshop-updates/close", draw, false));
    ui.press_key(ImGuiKey_Escape, draw, false);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(app->updates_dialog_open);
    EXPECT_TRUE(app->jobs.empty());
    app->busy = false;
    ui.frame(draw);
    ASSERT_TRUE(ui.click("workshop-updates/updates/mods", draw, false));
    EXPECT_EQ(app->jobs.size(), 1u);
    EXPECT_FALSE(app->updates_dialog_open);
}

// The settings are edited in the window, then saved by the job into the folder.
struct SavedSettings {
    test::TempDir dir;
    std::unique_ptr<ManagerApp> app = bare_app();
    std::unique_ptr<Harness> h;

    SavedSettings() {
        const auto root = test::make_game_folder(dir.path() / "game");
        auto client = test::inspect_test_client(root);
        EXPECT_TRUE(client) << client.error().full_text();
        app->game_client = *client;
        app->game_client->lesta_confirmed = true;
        app->preferences_path = dir.path() / "preferences.json";
        h = std::make_unique<Harness>(*app);
        h->ui.window_frame([&] { h->settings_frame(); });
        h->ui.window_frame([&] { h->settings_frame(); });
        EXPECT_TRUE(h->click_settings("settings/auto-update"));
        EXPECT_TRUE(h->click_settings("settings/notifications"));
        EXPECT_TRUE(h->click_settings("settings/save"));
    }
    // Runs the recorded job and hands its answer to the window.
    void finish() {
        ASSERT_EQ(app->jobs.size(), 1u);
        apply_message(*app, run_job(app->jobs.back(), {}));
        app->jobs.clear();
    }
    std::filesystem::path state_file() const {
        return platform::plain_path(app->game_client->root) / std::string(kStatePath);
    }
};

// Text with no size of its own is body text: 13 points on a screen, the
// dialog's 14 inside a dialog (card and plan row titles).
TEST(TextSizes, BodyTextFollowsWhereItStands) {
    const auto height = [](std::string_view path) {
        const auto rect = find_element(path);
        return rect ? rect->max.y - rect->min.y : -1.0f;
    };
    auto app = bare_app();
    app->game_client->lesta_confirmed = false;
    app->signed_repository = SignedRepository{};
    app->catalog_view.mods = {ModRelease{.id = kRadio, .name = "Радио", .version = "2.0.0", .game_versions = {"1.2.3.4"}}};
    app->install_state.installed[kRadio] = Installed{.version = "1.0.0", .game_version = "1.2.3.4", .file = "mods/r.mtmod"};
    app->pending_plan = removal_plan();
    app->plan_dialog_open = true;
    Harness h(*app);
    h.input.width = 1200;
    h.input.height = 900;
    for (int i = 0; i < 2; ++i) h.ui.window_frame([&] { h.settings_frame(); });
    EXPECT_EQ(height(fmt::format("settings/text/Версия {}", kZodeVersion)), 13);
    EXPECT_EQ(height("settings/text/Мир танков 1.2.3.4"), 13);
    EXPECT_EQ(height("settings/text/TRV Zode"), 16) << "a size named stays";

    h.settle();
    EXPECT_EQ(height("workshop-install-confirm/plan/title/marivento.radio"), 14);
    const auto updates = [&] {
        gui_layout::apply_theme("dark", {});
        FrameContext frame{h.input, h.output};
        gui_layout::begin_modal({.id = "workshop-updates", .title = "Доступные обновления", .width = 540});
        show_updates_dialog(*app, frame);
        gui_layout::end_modal();
    };
    for (int i = 0; i < 2; ++i) h.ui.frame(updates);
    EXPECT_EQ(height("workshop-updates/card-title/Моды"), 14);
}

TEST(SettingsView, SaveWritesBothSettingsIntoTheFolder) {
    SavedSettings s;
    EXPECT_TRUE(s.app->install_state.auto_update);
    EXPECT_FALSE(s.app->install_state.notifications);
    s.finish();
    EXPECT_FALSE(s.app->message) << *s.app->message;
    auto state = load_install_state(*s.app->game_client);
    ASSERT_TRUE(state) << state.error().full_text();
    EXPECT_TRUE(state->auto_update);
    EXPECT_FALSE(state->notifications);
}

TEST(SettingsView, SaveWithTheFolderLockedReportsItAndKeepsTheEdits) {
    SavedSettings s;
    const auto lock = platform::plain_path(s.app->game_client->root) / std::string(kLauncherDir) / "launcher.lock";
    std::filesystem::create_directories(lock.parent_path());
    auto holder = test::ChildProcess::helper("hold_lock", {lock.string()});
    ASSERT_EQ(holder.read_line(), "locked");
    s.finish();
    ASSERT_TRUE(s.app->message);
    EXPECT_NE(s.app->message->find("другим экземпляром"), std::string::npos) << *s.app->message;
    EXPECT_TRUE(s.app->install_state.auto_update);
    EXPECT_FALSE(s.app->install_state.notifications);
    EXPECT_FALSE(s.app->busy);
    auto state = load_install_state(*s.app->game_client);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->auto_update);
}

}  // namespace
}  // namespace zode::gui
