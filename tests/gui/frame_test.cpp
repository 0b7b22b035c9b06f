#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "gui/frame.hpp"
#include "gui/screens.hpp"
#include "gui/model/app.hpp"
#include "gui_layout/elements.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"

namespace zode::gui {
namespace {

namespace fs = std::filesystem;

class NullTextures final : public TextureStore {
public:
    TextureId create_rgba(std::string_view, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) override {
        return ++next_;
    }
    void update_rgba(TextureId, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) override {}
    void release(TextureId) override {}
    std::uint32_t max_texture_side() const override { return 4096; }

private:
    TextureId next_ = 0;
};

// The window as the shell runs it, on a headless toolkit context. Preview
// mode: the sample catalog with one installed mod that has an update, and no
// job ever starts.
struct Window {
    test::TempDir dir;
    test::HeadlessUi ui;
    std::unique_ptr<ManagerApp> app;
    platform::FrameInput input;
    platform::FrameOutput output;

    explicit Window(ImVec2 size = ImVec2(1440, 900), bool preview = true) : ui(size) {
        LaunchOptions options;
        options.preview = preview;
        options.data_dir = dir / "data";
        AppEnvironment environment;
        environment.textures = std::make_shared<NullTextures>();
        auto made = create_app(options, std::move(environment));
        EXPECT_TRUE(made.has_value());
        app = std::move(*made);
        app->jobs.clear();  // outside preview: only what a frame records is looked at
        input.width = size.x;
        input.height = size.y;
    }
    test::HeadlessUi::Draw draw() {
        return [this] { output = update(*app, input, {}); };
    }
    void frames(int count = 3) {
        for (int i = 0; i < count; ++i) ui.frame(draw());
    }
    void press_escape() { ui.press_key(ImGuiKey_Escape, draw(), false); }
    void click_backdrop() {
        ui.move_mouse(ImVec2(8, 400));
        ui.frame(draw());
        ui.set_mouse_down(true);
        ui.frame(draw());
        ui.set_mouse_down(false);
        ui.frame(draw());
    }
};

Plan frame_removal_plan() {
    Plan plan;
    plan.steps.push_back(PlanStep{PlanStep::Remove{"marivento.quickpanel"}});
    return plan;
}

TEST(Frame, ADroppedPathOpensOnlyWhenNothingRunsOutsidePreview) {
    struct Case {
        const char* what;
        bool preview;
        bool busy;
        bool opens;
    } cases[] = {
        {"idle", false, false, true},
        {"a job changes the folder", false, true, false},
        {"preview never touches a folder", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Window window(ImVec2(1440, 900), c.preview);
        window.app->busy = c.busy;
        window.app->runner.start_thread = [](std::function<void()>) { return Status{}; };  // the job never answers
        window.input.dropped = {std::filesystem::path(u8"/games/Мир танков")};  // UTF-8 on every side
        window.frames(1);
        window.input.dropped.clear();
        EXPECT_EQ(window.app->game_path_text == "/games/Мир танков", c.opens);
        EXPECT_EQ(!window.app->jobs.empty(), c.opens) << "the open job waits for the next frame";
        if (c.opens) {
            EXPECT_NE(std::get_if<job::OpenGame>(&window.app->jobs.back()), nullptr);
            EXPECT_TRUE(window.output.repaint) << "and that frame is asked for at once";
        }
    }
}

TEST(Frame, EscapeLeavesSettingsUnlessADialogTakesIt) {
    Window window;
    window.app->screen = Screen::Settings;
    window.frames();
    window.press_escape();
    EXPECT_EQ(window.app->screen, Screen::Catalog);

    // The message is on top: Escape closes it and the screen stays.
    window.app->screen = Screen::Settings;
    window.app->message = "Не удалось сохранить настройки: диск полон";
    window.frames();
    window.press_escape();
    EXPECT_FALSE(window.app->message.has_value());
    EXPECT_EQ(window.app->screen, Screen::Settings);
}

TEST(Frame, TheBackdropClosesThePlanOnlyWhenIdleAndTheMessageAlways) {
    Window window;
    window.app->busy = true;
    window.app->pending_plan = frame_removal_plan();
    window.app->plan_dialog_open = true;
    window.app->removal_choices["marivento.quickpanel"] = {"settings"};
    window.frames();
    window.click_backdrop();
    EXPECT_TRUE(window.app->plan_dialog_open) << "the apply job still runs";
    EXPECT_TRUE(window.app->pending_plan.has_value());

    window.app->busy = false;
    window.click_backdrop();
    EXPECT_FALSE(window.app->plan_dialog_open);
    EXPECT_FALSE(window.app->pending_plan.has_value());
    EXPECT_TRUE(window.app->removal_choices.empty());

    window.app->busy = true;
    window.app->message = "Ошибка";
    window.app->message_details_open = true;
    window.frames();
    window.click_backdrop();
    EXPECT_FALSE(window.app->message.has_value());
    EXPECT_FALSE(window.app->message_details_open);
}

TEST(Frame, ModalWidthsFollowTheWindow) {
    struct Case {
        float width;
        float updates, plan, message;
    } cases[] = {{300, 260, 260, 260}, {2000, 540, 640, 520}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        Window window(ImVec2(c.width, 900));
        window.app->updates_dialog_open = true;
        window.app->pending_plan = frame_removal_plan();
        window.app->plan_dialog_open = true;
        window.app->message = "Ошибка";
        window.frames();
        // Content width plus the frame's inner margin of 18 on each side.
        auto content = [](const char* id) {
            ImGuiWindow* found = ImGui::FindWindowByName(id);
            return found ? found->Size.x - 36 : -1.0f;
        };
        ImGui::SetCurrentContext(window.ui.context());
        EXPECT_FLOAT_EQ(content("workshop-updates"), c.updates);
        EXPECT_FLOAT_EQ(content("workshop-install-confirm"), c.plan);
        EXPECT_FLOAT_EQ(content("workshop-message"), c.message);
    }
}

TEST(Frame, AnOpenPlanDialogWithoutAPlanCloses) {
    Window window;
    window.app->plan_dialog_open = true;
    window.frames(1);
    EXPECT_FALSE(window.app->plan_dialog_open);
}

TEST(Frame, PlanTitlesFollowTheSteps) {
    Window window;
    ManagerApp& app = *window.app;
    const ModRelease release = app.catalog_view.mods.at(0);
    auto plan_of = [&](std::vector<PlanStep> steps) {
        Plan plan;
        plan.steps = std::move(steps);
        return plan;
    };
    PlanStep install{PlanStep::Install{release}}, remove{PlanStep::Remove{"a.b"}},
        purge{PlanStep::Purge{.id = "a.b"}}, drop{PlanStep::DropOutdated{"c.d"}};
    struct Case {
        std::vector<PlanStep> steps;
        bool updating;
        const char* title;
    } cases[] = {
        {{install, drop}, false, "Установка и обновление"},
        {{purge, drop}, false, "Удаление модов"},
        {{install, remove}, false, "Применить изменения"},
        {{drop}, false, "Применить изменения"},
        {{remove}, true, "Обновление модов"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        app.pending_plan = plan_of(c.steps);
        app.updating_mode = c.updating;
        EXPECT_EQ(plan_dialog_title(app), c.title);
    }
}

TEST(Frame, TheFooterGrowsInANarrowWindowWithAnUpdate) {
    Window window;  // the preview's installed mod has an update
    EXPECT_FLOAT_EQ(footer_height(*window.app, 759), 108);
    EXPECT_FLOAT_EQ(footer_height(*window.app, 760), 76);
    window.app->install_state.installed.clear();
    EXPECT_FLOAT_EQ(footer_height(*window.app, 759), 76);
}

TEST(Frame, ScreenshotModeAsksOnceAtTheFifthFrameAndCloses) {
    Window window;
    window.app->options.screenshot_path = window.dir / "shot.gif";
    std::vector<int> asked;
    for (int i = 1; i <= 7; ++i) {
        window.ui.frame(window.draw());
        EXPECT_TRUE(window.output.repaint);
        if (window.output.screenshot) asked.push_back(i);
        EXPECT_FALSE(window.output.close);
    }
    EXPECT_EQ(asked, std::vector<int>{5});
    window.input.screenshot = platform::Screenshot{2, 2, platform::PictureBytes(16, 255)};
    window.ui.frame(window.draw());
    EXPECT_TRUE(window.output.close) << "an unknown extension closes the window too";
    ASSERT_TRUE(window.app->screenshot_error.has_value());
    EXPECT_FALSE(fs::exists(window.dir / "shot.gif"));
}

TEST(Frame, TheViewerLeavesFullScreenOnceClosed) {
    Window window;
    window.app->viewer_fullscreen = true;
    window.frames(1);
    EXPECT_EQ(window.output.fullscreen, std::optional<bool>(false));
    EXPECT_FALSE(window.app->viewer_fullscreen);
}

// The viewer over the selected mod's screenshots: the next one starts fitted,
// Escape closes it, and a picture that is no longer there closes it too
// rather than drawing an empty viewer.
TEST(Frame, TheViewerStepsThroughScreenshotsAndClosesWithoutAPicture) {
    Window window;
    ManagerApp& app = *window.app;
    ModRelease& mod = app.catalog_view.mods[1];
    ASSERT_EQ(mod.id, app.selected_mod);
    mod.screenshots = {"first.png", "second.png"};
    for (const std::string& name : mod.screenshots) {
        app.image_textures[name] = 7;
        app.image_sizes[name] = TextureSize{640, 360};
    }
    auto open_on = [&](unsigned index) {
        app.viewer_open = true;
        app.media_index = index;
        app.viewer_zoom = ViewerZoom{false, 2.0};
        window.frames(2);
        ASSERT_TRUE(app.viewer_open);
    };

    open_on(0);
    ASSERT_TRUE(window.ui.click("original-media-viewer/›", window.draw(), false));
    EXPECT_EQ(app.media_index, 1u);
    EXPECT_TRUE(app.viewer_open);
    EXPECT_TRUE(app.viewer_zoom.fit) << "the next picture starts fitted";
    window.ui.click("original-media-viewer/›", window.draw(), false);
    EXPECT_EQ(app.media_index, 1u) << "no step past the last screenshot";

    app.viewer_zoom = ViewerZoom{false, 2.0};
    ASSERT_TRUE(window.ui.click("original-media-viewer/‹", window.draw(), false));
    EXPECT_EQ(app.media_index, 0u);
    EXPECT_TRUE(app.viewer_open);
    EXPECT_TRUE(app.viewer_zoom.fit) << "the previous picture starts fitted";
    window.frames(1);
    const auto previous = gui_layout::find_element("original-media-viewer/‹");
    ASSERT_TRUE(previous);
    EXPECT_FALSE(previous->enabled);
    window.ui.click("original-media-viewer/‹", window.draw(), false);
    EXPECT_EQ(app.media_index, 0u) << "no step before the first screenshot";
    EXPECT_TRUE(app.viewer_open);

    window.press_escape();
    EXPECT_FALSE(app.viewer_open);

    open_on(1);
    app.image_textures.erase("second.png");
    window.frames(1);
    EXPECT_FALSE(app.viewer_open);
}

}  // namespace
}  // namespace zode::gui
