#include <algorithm>

#include "gui/screens.hpp"
#include "gui/video_controls.hpp"
#include "gui_layout/elements.hpp"

namespace zode::gui {

namespace {

constexpr float kInset = 6;

const ModRelease* selected_release(const ManagerApp& app) {
    for (const ModRelease& mod : app.catalog_view.mods)
        if (mod.id == app.selected_mod) return &mod;
    return nullptr;
}

// The picture of gallery item `media_index`: screenshots first, then videos.
std::optional<gui_gallery::Picture> shown_picture(ManagerApp& app, const ModRelease& mod, bool& is_video) {
    is_video = app.media_index >= mod.screenshots.size();
    if (!is_video) {
        const std::string& name = mod.screenshots[app.media_index];
        auto texture = app.image_textures.find(name);
        if (texture == app.image_textures.end()) return std::nullopt;
        auto size = app.image_sizes.find(name);
        return gallery_picture(texture->second, size == app.image_sizes.end() ? TextureSize{} : size->second);
    }
    if (mod.videos.empty() || app.media_index >= mod.screenshots.size() + mod.videos.size()) return std::nullopt;
    return video_picture(app);
}

gui_gallery::Zoom gallery_zoom(const ViewerZoom& zoom) { return {zoom.fit, zoom.factor}; }

}  // namespace

void show_viewer_frame(ManagerApp& app, FrameContext& frame) {
    if (!app.viewer_open) {
        if (app.viewer_fullscreen) {
            frame.output.fullscreen = false;
            app.viewer_fullscreen = false;
        }
        return;
    }
    const ModRelease* mod = selected_release(app);
    bool is_video = false;
    const std::optional<gui_gallery::Picture> picture = mod ? shown_picture(app, *mod, is_video) : std::nullopt;
    if (!picture || picture->width == 0 || picture->height == 0) return close_viewer(app, frame);
    if (is_video) app.video_visible = true;

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 area(viewport->Size.x - 2 * kInset, viewport->Size.y - 2 * kInset);
    const double fit_scale =
        std::max(std::min((area.x - 32) / picture->width, (area.y - 100) / picture->height), 0.01f);
    const gui_gallery::ViewerView view{
        .picture = *picture,
        .is_video = is_video,
        .fit_scale = fit_scale,
        .media_index = app.media_index,
        .screenshot_count = static_cast<unsigned>(mod->screenshots.size()),
        .fullscreen = frame.input.fullscreen,
    };
    const gui_layout::Palette& palette = gui_layout::current_palette();

    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + kInset, viewport->Pos.y + kInset));
    ImGui::SetNextWindowSize(area);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, gui_layout::to_imvec4(palette.window));
    ImGui::PushStyleColor(ImGuiCol_Border, gui_layout::to_imvec4(palette.border));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 16));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8);
    ImGui::Begin("original-media-viewer", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    gui_gallery::ToolbarActions actions;
    {
        gui_layout::ElementScope scope("original-media-viewer");
        gui_gallery::Zoom zoom = gallery_zoom(app.viewer_zoom);
        actions = gui_gallery::show_media_viewer(view, zoom, palette, [&] { show_video_controls(app, frame); });
        app.viewer_zoom = ViewerZoom{zoom.fit, zoom.factor};
    }
    ImGui::End();

    if (actions.fullscreen) {
        frame.output.fullscreen = *actions.fullscreen;
        app.viewer_fullscreen = *actions.fullscreen;
    }
    if (actions.previous || actions.next) {
        const unsigned index = actions.previous ? app.media_index - 1 : app.media_index + 1;
        stop_video(app);
        app.media_index = index;
        app.viewer_open = true;
        app.viewer_zoom = ViewerZoom{};
    }
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    if (app.viewer_open && (actions.close || escape)) close_viewer(app, frame);
}

}  // namespace zode::gui
