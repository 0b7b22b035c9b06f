// Draws the preview catalog screen in a GL window under Xvfb (dark, light, a
// search finding nothing) and writes the pictures into the build folder
// (catalog-dark.png, catalog-light.png, catalog-empty-search.png) for a person
// to look at; the test checks only that they were written.

#include <gtest/gtest.h>

#include <filesystem>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "gui/screens.hpp"
#include "gui_layout/elements.hpp"
#include "gui_layout/theme.hpp"
#include "platform/window_shell.hpp"
#include "support/borrowed_window.hpp"
#include "support/model_fixture.hpp"
#include "support/preview_shots.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace zode::gui {
namespace {

using platform::FrameInput;
using platform::FrameOutput;

class PreviewApp : public platform::WindowApp {
public:
    struct Shot {
        const char* file;
        const char* theme;
        const char* search;
    };
    static constexpr Shot kShots[] = {{"catalog-dark.png", "dark", ""},
                                      {"catalog-light.png", "light", ""},
                                      {"catalog-empty-search.png", "dark", "нет такого мода"}};

    ManagerApp* app = nullptr;
    zode::test::PreviewShots shots{.count = std::size(kShots)};

    FrameOutput frame(const FrameInput& input) override {
        FrameOutput out;
        out.repaint = true;
        if (shots.begin_frame(input, kShots[shots.shot].file) == zode::test::PreviewShots::Step::Done) {
            out.close = true;
            return out;
        }
        const Shot& shot = kShots[shots.shot];
        app->search_text = shot.search;
        const gui_layout::Palette palette = gui_layout::apply_theme(shot.theme, {});
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x, viewport->Pos.y + 48));
        ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, viewport->Size.y - 48 - 40));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 16));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, gui_layout::to_imvec4(palette.window));
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        FrameContext context{input, out};
        show_catalog_screen(*app, context);
        ImGui::End();
        // The pointer over the second card's first tag: hover look and hover text.
        if (!app->catalog_view.mods.empty()) {
            const auto& mod = app->catalog_view.mods.back();
            if (!mod.tags.empty())
                if (auto element = gui_layout::find_element("tag/" + mod.id + "/" + mod.tags.front()))
                    glfwSetCursorPos(glfwGetCurrentContext(), element->centre().x, element->centre().y);
        }
        out.screenshot = shots.want_screenshot();
        return out;
    }
};

TEST(CatalogPreview, DrawsThePreviewCatalogInBothThemes) {
    if (zode::test::xvfb_display().empty()) GTEST_SKIP() << "Xvfb is not available";
    zode::test::TempDir dir;
    LaunchOptions options;
    options.preview = true;
    options.data_dir = dir.path();
    AppEnvironment environment;
    environment.textures = std::make_shared<test::FakeTextures>();
    auto created = create_app(options, std::move(environment));
    ASSERT_TRUE(created) << created.error().full_text();
    ManagerApp& model = **created;

    PreviewApp app;
    app.app = &model;
    auto status = zode::test::run_borrowed_window(app);
    ASSERT_TRUE(status) << status.error().full_text();
    zode::test::expect_all_written(app.shots);
}

}  // namespace
}  // namespace zode::gui
