#include "platform/media_engine.hpp"

namespace zode::platform {

bool video_size_allowed(std::uint64_t width, std::uint64_t height) {
    return width >= 1 && width <= kMaxVideoSide && height >= 1 && height <= kMaxVideoSide &&
           width * height <= kMaxVideoPixels;
}

void NativePlayerDeleter::operator()(NativePlayer* player) const noexcept { player_destroy(player); }

MediaResult<NativePlayerPtr> player_create(const std::string&, const PlayerOptions&) {
    return std::unexpected(MediaFailure{MediaFailure::Kind::Open, "Проигрыватель видео в этой сборке недоступен"});
}
void player_destroy(NativePlayer*) noexcept {}
MediaResult<void> player_set_paused(NativePlayer&, bool) { return {}; }
MediaResult<FrameRead> player_read_frame(NativePlayer&, std::span<std::uint8_t>, FrameInfo&) {
    return FrameRead::None;
}
MediaResult<void> player_seek(NativePlayer&, double) { return {}; }
MediaResult<void> player_set_volume(NativePlayer&, double) { return {}; }

}  // namespace zode::platform
