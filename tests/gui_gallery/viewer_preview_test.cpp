// Draws the viewer with a playing video (dark) and a screenshot (light) into
// the build folder (viewer-preview-dark.png, viewer-preview-light.png) for a
// person to look at; the test checks only that they were written.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "gui_gallery/media_viewer.hpp"
#include "gui_layout/theme.hpp"
#include "platform/window_shell.hpp"
#include "support/borrowed_window.hpp"
#include "support/preview_shots.hpp"
#include "support/xvfb.hpp"

namespace zode::gui_gallery {
namespace {

using platform::FrameInput;
using platform::FrameOutput;

std::vector<std::uint8_t> gradient(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            p[2] = 160;
            p[3] = 255;
        }
    return rgba;
}

// A playing video in the dark theme, then a zoomed screenshot in the light one.
constexpr const char* kThemes[] = {"dark", "light"};

struct PreviewApp : platform::WindowApp {
    Picture picture;
    test::PreviewShots shots{.count = std::size(kThemes)};
    std::optional<double> seek_drag;
    double saved_volume = 0.65;

    FrameOutput frame(const FrameInput& input) override {
        FrameOutput out;
        out.repaint = true;
        if (shots.begin_frame(input, std::string("viewer-preview-") + kThemes[shots.shot] + ".png") ==
            test::PreviewShots::Step::Done) {
            out.close = true;
            return out;
        }
        const bool video = shots.shot == 0;
        const gui_layout::Palette palette = gui_layout::apply_theme(kThemes[shots.shot], {});
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(ImVec2(6, 6));
        ImGui::SetNextWindowSize(ImVec2(viewport->Size.x - 12, viewport->Size.y - 12));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, gui_layout::to_imvec4(palette.window));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 16));
        ImGui::Begin("original-media-viewer", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
        ViewerView view{.picture = picture, .is_video = video, .fit_scale = 1, .media_index = 1,
                        .screenshot_count = 3};
        Zoom zoom = video ? Zoom{} : Zoom{false, 0.8};
        media::PlayerStatus status{.position = 83, .duration = 245, .volume = 0.65, .ready = true};
        show_media_viewer(view, zoom, palette, [&] {
            show_player_controls(status, picture, true, seek_drag, saved_volume, palette);
        });
        ImGui::End();
        out.screenshot = shots.want_screenshot();
        return out;
    }
};

TEST(ViewerPreview, DrawsTheVideoAndTheScreenshotViewer) {
    if (test::xvfb_display().empty()) GTEST_SKIP() << "Xvfb is not available";
    PreviewApp app;
    auto status = zode::test::run_borrowed_window([&](platform::WindowContext& context) -> Result<platform::WindowApp*> {
        const auto pixels = gradient(1280, 720);
        app.picture = Picture{context.textures.create(1280, 720, pixels), 1280, 720};
        return &app;
    });
    ASSERT_TRUE(status) << status.error().full_text();
    test::expect_all_written(app.shots);
}

}  // namespace
}  // namespace zode::gui_gallery
