#include "gui/model/video.hpp"

#include <fmt/format.h>

namespace zode::gui {

namespace {

constexpr const char* kPlaying = "Воспроизведение видео";
constexpr const char* kFailed = "Не удалось воспроизвести видео";

media::PlayerShared* player_of(ManagerApp& app) {
    return app.video_player ? app.video_player->shared() : nullptr;
}

}  // namespace

void take_video_picture(ManagerApp& app) {
    media::PlayerShared* shared = player_of(app);
    if (!shared) return;
    media::TakenStatus taken = media::take_player_status(*shared);
    if (taken.status.error && app.status == kPlaying) app.status = kFailed;
    app.video_status = std::move(taken.status);
    // The thread keeps publishing its own status; the refusal is the window's.
    if (app.video_refused) {
        app.video_status.error = app.video_refused;
        return;
    }
    if (!taken.frame || !app.textures) return;
    const media::VideoFrame& frame = *taken.frame;
    const std::uint32_t side = app.textures->max_texture_side();
    if (frame.width > side || frame.height > side) {
        media::request_pause(*shared, true);
        app.video_refused = fmt::format("Видео превышает возможности видеоустройства ({} пикселей по стороне)", side);
        app.video_status.error = app.video_refused;
        app.status = kFailed;
        return;
    }
    if (app.video_texture)
        app.textures->update_rgba(*app.video_texture, frame.width, frame.height, frame.rgba);
    else
        app.video_texture = app.textures->create_rgba("video-frame", frame.width, frame.height, frame.rgba);
    app.video_texture_size = TextureSize{frame.width, frame.height};
}

void request_video_seek(ManagerApp& app, double seconds) {
    if (auto* shared = player_of(app)) media::request_seek(*shared, seconds);
}

void request_video_volume(ManagerApp& app, double volume) {
    if (auto* shared = player_of(app)) media::request_volume(*shared, volume);
}

void request_video_pause(ManagerApp& app, bool paused) {
    if (auto* shared = player_of(app)) media::request_pause(*shared, paused);
}

}  // namespace zode::gui
