// Draws the title bar and the footer in a real GL window under Xvfb, in both
// themes and four states, and writes the pictures into the build folder
// (chrome-preview-<theme>-<state>.png) for a person to look at; the test
// checks only that they were written.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "gui/screens.hpp"
#include "gui_layout/elements.hpp"
#include "gui_layout/layout.hpp"
#include "gui_layout/theme.hpp"
#include "media/image.hpp"
#include "platform/assets.hpp"
#include "self_update/self_update.hpp"
#include "support/borrowed_window.hpp"
#include "support/preview_shots.hpp"
#include "support/xvfb.hpp"

namespace zode::gui {
namespace {

using platform::FrameInput;
using platform::FrameOutput;

// Fills a ManagerApp for each entry of kShots, one entry at a time, and draws the title bar, the
// footer and the resize handles into the borrowed GL window, while PreviewShots decides each
// frame's file name, when to capture and when to stop. Every frame rebuilds the app through
// set_state, applies the shot's theme and lays out three panels before the handles. It then moves
// the real cursor onto an element found by path, so hover colours can show. The test builds the
// brand texture from the embedded icon before the window loop starts.
struct Shot {
    const char* theme;
    // Compared as text in set_state and in frame; any other value falls through to the plain setup
    // and the cursor's parking spot.
    const char* state;  // plain, close-hovered, maximised, settings
};
// Each state appears once per theme, and the pictures are taken in this order; std::size of this
// array sets PreviewShots::count below.
constexpr Shot kShots[] = {
    {"dark", "plain"},  {"dark", "close-hovered"},  {"dark", "maximised"},  {"dark", "settings"},
    {"light", "plain"}, {"light", "close-hovered"}, {"light", "maximised"}, {"light", "settings"},
};

// Its only game version matches the game client set in set_state, and its hash is 64 'a'
// characters, the same as the installed record's.
ModRelease mod(const std::string& id, const std::string& version) {
    ModRelease r;
    r.id = id;
    r.name = id;
    r.version = version;
    r.game_versions = {"1.45.0.0"};
    r.sha256 = std::string(64, 'a');
    return r;
}

// The footer differs per state too: nothing chosen; a selection with a mod
// update; busy; an application update.
void set_state(ManagerApp& app, std::string_view state) {
    // frame calls this on every frame, so each field any state touches is reset first; otherwise a
    // selection, busy flag or screen from the previous shot would carry into the next picture.
    app.selection = {};
    app.busy = false;
    app.screen = Screen::Catalog;
    app.catalog_view.mods.clear();
    app.catalog_view.launcher.clear();
    app.install_state.installed.clear();
    app.status = "Готов к работе";
    app.signed_repository.reset();
    app.game_client = GameClient{.root = "/game", .version = "1.45.0.0", .lesta_confirmed = true};
    Installed record;
    record.version = "0.10.2";
    record.game_version = "1.45.0.0";
    record.sha256 = std::string(64, 'a');
    // One installed mod at 0.10.2; the close-hovered state adds a catalog release of the same id
    // at 0.10.3, giving the footer a mod update.
    app.install_state.installed["marivento.quickpanel"] = record;
    if (state == "close-hovered") {
        app.catalog_view.mods = {mod("marivento.quickpanel", "0.10.3")};
        app.signed_repository = SignedRepository{};
        app.selection.to_install = {"marivento.quickpanel"};
        app.selection.to_remove = {"marivento.a", "marivento.b"};
        // Besides one install and two removals, this state gets a status far longer than the
        // others, so its picture shows the footer with text that may not fit the row.
        app.status = "Каталог обновлён: 14 модов, из них 2 требуют обновления после выхода новой версии игры "
                     "и одно обновление самого приложения ждёт подтверждения";
    } else if (state == "maximised") {
        // Busy, with one removal still selected.
        app.busy = true;
        app.selection.to_remove = {"marivento.a"};
        app.status = "Загружаю и проверяю выбранные пакеты…";
    } else if (state == "settings") {
        app.screen = Screen::Settings;
        // The application-update case: a launcher release for kReleasePlatform at version 999.0.0.
        app.catalog_view.launcher = {
            LauncherRelease{.platform = std::string(kReleasePlatform), .version = "999.0.0", .artifact = "app"}};
    }
}

class ChromePreviewApp : public platform::WindowApp {
public:
    ManagerApp app;
    test::PreviewShots shots{.count = std::size(kShots)};

    FrameOutput frame(const FrameInput& real) override {
        FrameOutput out;
        out.repaint = true;
        // Built from the current shot index before begin_frame is called, e.g.
        // "chrome-preview-light-maximised.png".
        const std::string name = std::string("chrome-preview-") + kShots[shots.shot].theme + "-" +
                                 kShots[shots.shot].state + ".png";
        // Once begin_frame reports Done, the frame asks the window to close and draws nothing.
        if (shots.begin_frame(real, name) == test::PreviewShots::Step::Done) {
            out.close = true;
            return out;
        }
        const std::string_view state = kShots[shots.shot].state;
        set_state(app, state);
        // The drawing functions get a copy of the input with its screenshot cleared, maximised
        // following the state, and keyboard moving and resizing turned on; their own outputs land
        // in ignored, so only out reaches the shell.
        FrameInput input = real;
        input.screenshot.reset();
        input.maximised = state == "maximised";
        input.keyboard_move_resize = true;
        FrameOutput ignored;
        FrameContext context{input, ignored};

        // Applied on every frame, because the shots switch between the dark and light themes.
        const gui_layout::Palette palette = gui_layout::apply_theme(kShots[shots.shot].theme, {});
        const float w = input.width, h = input.height;
        // The title bar is 48 pixels tall at the top. With a height of 900 and a footer height of
        // 80, the footer spans y 820 to 900 and the empty central panel spans 48 to 820.
        gui_layout::begin_panel("title-bar", ImVec2(0, 0), ImVec2(w, 48), palette.raised, ImVec2(0, 0));
        show_title_bar(app, context);
        gui_layout::end_panel();
        const float fh = footer_height(app, w);
        gui_layout::begin_panel("actions", ImVec2(0, h - fh), ImVec2(w, h), palette.panel, ImVec2(24, 15));
        show_footer(app, context);
        gui_layout::end_panel();
        gui_layout::begin_panel("central", ImVec2(0, 48), ImVec2(w, h - fh), palette.window, ImVec2(20, 20));
        gui_layout::end_panel();
        show_resize_handles(app, context);

        // Paths recorded during this frame's layout; the cursor is moved only after drawing, so a
        // hover can appear only in a later frame. States with no element park the cursor at 700,
        // 400.
        const char* hovered = state == "close-hovered" ? "window-control2"
                              : state == "settings"    ? "settings"
                                                       : nullptr;
        if (auto element = hovered ? gui_layout::find_element(hovered) : std::nullopt)
            glfwSetCursorPos(glfwGetCurrentContext(), element->centre().x, element->centre().y);
        else
            glfwSetCursorPos(glfwGetCurrentContext(), 700, 400);
        // Whether this frame's picture is captured is left to PreviewShots.
        out.screenshot = shots.want_screenshot();
        return out;
    }
};

TEST(ChromePreview, DrawsTheBarAndTheFooterInBothThemes) {
    // Skipped rather than failed when no Xvfb display is available.
    if (test::xvfb_display().empty()) GTEST_SKIP() << "Xvfb is not available";
    ChromePreviewApp preview;
    // The callback turns a decoding failure into an error result, which fails the assertion below
    // with its full text.
    auto status = zode::test::run_borrowed_window([&](platform::WindowContext& context) -> Result<platform::WindowApp*> {
        auto icon = media::decode_image(platform::embedded_icon_png());
        if (!icon) return std::unexpected(icon.error());
        const ImTextureID id = context.textures.create(icon->width, icon->height, icon->rgba);
        // The texture handle is kept in the app as an integer.
        preview.app.brand_texture = reinterpret_cast<std::uintptr_t>(id);
        preview.app.brand_texture_size = {icon->width, icon->height};
        return &preview;
    });
    ASSERT_TRUE(status) << status.error().full_text();
    test::expect_all_written(preview.shots);
}

}  // namespace
}  // namespace zode::gui
