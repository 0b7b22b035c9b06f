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

    std::filesystem::path folder;
    ManagerApp* app = nullptr;
    std::size_t shot = 0;
    int frame_number = 0;
    std::vector<std::filesystem::path> written;

    FrameOutput frame(const FrameInput& input) override {
        ++frame_number;
        FrameOutput out;
        out.repaint = true;
        if (input.screenshot) {
            EXPECT_TRUE(platform::write_screenshot(folder / kShots[shot].file, *input.screenshot));
            written.push_back(folder / kShots[shot].file);
            frame_number = 0;
            if (++shot == std::size(kShots)) {
                out.close = true;
                return out;
            }
        }
        app->search_text = kShots[shot].search;
        const gui_layout::Palette palette = gui_layout::apply_theme(kShots[shot].theme, {});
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
        out.screenshot = frame_number == 8;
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
    app.folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    auto status = zode::test::run_borrowed_window(app);
    ASSERT_TRUE(status) << status.error().full_text();
    ASSERT_EQ(app.written.size(), std::size(PreviewApp::kShots));
    for (const auto& path : app.written) EXPECT_GT(std::filesystem::file_size(path), 10000u) << path;
}

}  // namespace
}  // namespace zode::gui
