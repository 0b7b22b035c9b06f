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
#include "support/xvfb.hpp"

namespace zode::gui {
namespace {

using platform::FrameInput;
using platform::FrameOutput;

struct Shot {
    const char* theme;
    const char* state;  // plain, close-hovered, maximised, settings
};
constexpr Shot kShots[] = {
    {"dark", "plain"},  {"dark", "close-hovered"},  {"dark", "maximised"},  {"dark", "settings"},
    {"light", "plain"}, {"light", "close-hovered"}, {"light", "maximised"}, {"light", "settings"},
};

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
    app.install_state.installed["marivento.quickpanel"] = record;
    if (state == "close-hovered") {
        app.catalog_view.mods = {mod("marivento.quickpanel", "0.10.3")};
        app.signed_repository = SignedRepository{};
        app.selection.to_install = {"marivento.quickpanel"};
        app.selection.to_remove = {"marivento.a", "marivento.b"};
        app.status = "Каталог обновлён: 14 модов, из них 2 требуют обновления после выхода новой версии игры "
                     "и одно обновление самого приложения ждёт подтверждения";
    } else if (state == "maximised") {
        app.busy = true;
        app.selection.to_remove = {"marivento.a"};
        app.status = "Загружаю и проверяю выбранные пакеты…";
    } else if (state == "settings") {
        app.screen = Screen::Settings;
        app.catalog_view.launcher = {
            LauncherRelease{.platform = std::string(kReleasePlatform), .version = "999.0.0", .artifact = "app"}};
    }
}

class PreviewApp : public platform::WindowApp {
public:
    std::filesystem::path folder;
    std::size_t shot = 0;
    int frame_number = 0;
    ManagerApp app;
    std::vector<std::filesystem::path> written;

    FrameOutput frame(const FrameInput& real) override {
        ++frame_number;
        FrameOutput out;
        out.repaint = true;
        if (real.screenshot) {
            const std::string name =
                std::string("chrome-preview-") + kShots[shot].theme + "-" + kShots[shot].state + ".png";
            EXPECT_TRUE(platform::write_screenshot(folder / name, *real.screenshot));
            written.push_back(folder / name);
            frame_number = 0;
            if (++shot == std::size(kShots)) {
                out.close = true;
                return out;
            }
        }
        const std::string_view state = kShots[shot].state;
        set_state(app, state);
        FrameInput input = real;
        input.screenshot.reset();
        input.maximised = state == "maximised";
        input.keyboard_move_resize = true;
        FrameOutput ignored;
        FrameContext context{input, ignored};

        const gui_layout::Palette palette = gui_layout::apply_theme(kShots[shot].theme, {});
        const float w = input.width, h = input.height;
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

        const char* hovered = state == "close-hovered" ? "window-control2"
                              : state == "settings"    ? "settings"
                                                       : nullptr;
        if (auto element = hovered ? gui_layout::find_element(hovered) : std::nullopt)
            glfwSetCursorPos(glfwGetCurrentContext(), element->centre().x, element->centre().y);
        else
            glfwSetCursorPos(glfwGetCurrentContext(), 700, 400);
        out.screenshot = frame_number == 8;
        return out;
    }
};

TEST(ChromePreview, DrawsTheBarAndTheFooterInBothThemes) {
    if (test::xvfb_display().empty()) GTEST_SKIP() << "Xvfb is not available";
    PreviewApp preview;
    preview.folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    auto status = zode::test::run_borrowed_window([&](platform::WindowContext& context) -> Result<platform::WindowApp*> {
        auto icon = media::decode_image(platform::embedded_icon_png());
        if (!icon) return std::unexpected(icon.error());
        const ImTextureID id = context.textures.create(icon->width, icon->height, icon->rgba);
        preview.app.brand_texture = reinterpret_cast<std::uintptr_t>(id);
        return &preview;
    });
    ASSERT_TRUE(status) << status.error().full_text();
    ASSERT_EQ(preview.written.size(), std::size(kShots));
    for (const auto& path : preview.written) EXPECT_GT(std::filesystem::file_size(path), 10000u) << path;
}

}  // namespace
}  // namespace zode::gui
