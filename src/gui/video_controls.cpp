#include "gui/video_controls.hpp"

#include <cstdint>

#include "gui/model/video.hpp"

namespace zode::gui {

gui_gallery::Picture gallery_picture(TextureId texture, TextureSize size) {
    return {reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)), size.width, size.height};
}

std::optional<gui_gallery::Picture> video_picture(const ManagerApp& app) {
    if (!app.video_texture) return std::nullopt;
    return gallery_picture(*app.video_texture, app.video_texture_size);
}

void close_viewer(ManagerApp& app, FrameContext& frame) {
    app.viewer_open = false;
    app.viewer_zoom = ViewerZoom{};
    if (app.viewer_fullscreen) {
        frame.output.fullscreen = false;
        app.viewer_fullscreen = false;
    }
}

void show_video_controls(ManagerApp& app, FrameContext& frame) {
    if (!app.video_player) return;
    const gui_gallery::PlayerRequests requests = gui_gallery::show_player_controls(
        app.video_status, video_picture(app), app.viewer_open, app.seek_drag, app.saved_volume, gui_layout::current_palette());
    if (requests.seek) request_video_seek(app, *requests.seek);
    if (requests.volume) request_video_volume(app, *requests.volume);
    if (requests.pause) request_video_pause(app, *requests.pause);
    if (requests.toggle_viewer) {
        if (app.viewer_open) {
            close_viewer(app, frame);
        } else {
            app.viewer_open = true;
            app.viewer_zoom = ViewerZoom{};
        }
    }
}

}  // namespace zode::gui
