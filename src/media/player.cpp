#include "media/player.hpp"

#include <algorithm>
#include <cmath>

namespace zode::media {

namespace {

constexpr const char* kTooLarge = "Разрешение видео слишком велико";

double known_or_zero(double seconds) { return std::isfinite(seconds) && seconds > 0 ? seconds : 0; }

Status checked(const platform::MediaResult<void>& result) {
    if (!result) return fail(playback_error(result.error()));
    return {};
}

}  // namespace

Error playback_error(const platform::MediaFailure& failure) {
    using Kind = platform::MediaFailure::Kind;
    if (failure.kind == Kind::PictureTooLarge) return Error(kTooLarge);
    if (failure.kind == Kind::NotCreated) return Error("Не удалось создать встроенный плеер");
    Error error(platform::media_failure_text(failure));
    if (failure.kind == Kind::Open) return std::move(error).wrapped("Не удалось открыть встроенный плеер");
    return error;
}

Result<EmbeddedPlayer> open_player(std::string_view url, const platform::PlayerOptions& options) {
    auto native = platform::player_create(std::string(url), options);
    if (!native) return fail(playback_error(native.error()));
    return EmbeddedPlayer{.native = std::move(*native), .frame_buffer = {}};
}

Result<PlayerPoll> poll_player(EmbeddedPlayer& player) {
    platform::FrameInfo info;
    auto read = platform::player_read_frame(*player.native, player.frame_buffer, info);
    if (!read) return fail(playback_error(read.error()));
    if (*read == platform::FrameRead::BufferTooSmall) {
        if (!platform::video_size_allowed(info.width, info.height)) return fail(kTooLarge);
        player.frame_buffer.resize(std::size_t{info.width} * info.height * 4);
        read = platform::player_read_frame(*player.native, player.frame_buffer, info);
        if (!read) return fail(playback_error(read.error()));
    }
    PlayerPoll poll;
    poll.status = PlayerStatus{
        .error = std::nullopt,
        .position = known_or_zero(info.position),
        .duration = known_or_zero(info.duration),
        .volume = std::isfinite(info.volume) ? std::clamp(info.volume, 0.0, 1.0) : 0.0,
        .paused = info.paused,
        .ended = info.ended,
        .ready = info.ready,
    };
    if (*read == platform::FrameRead::Copied) {
        // The buffer may still be larger than a picture that shrank.
        auto bytes = static_cast<std::ptrdiff_t>(std::size_t{info.width} * info.height * 4);
        poll.frame = VideoFrame{.rgba = {player.frame_buffer.begin(), player.frame_buffer.begin() + bytes},
                                .width = info.width,
                                .height = info.height};
    }
    return poll;
}

Status seek_player(EmbeddedPlayer& player, double seconds) {
    return checked(platform::player_seek(*player.native, seconds));
}

Status pause_player(EmbeddedPlayer& player, bool paused) {
    return checked(platform::player_set_paused(*player.native, paused));
}

Status set_player_volume(EmbeddedPlayer& player, double volume) {
    return checked(platform::player_set_volume(*player.native, volume));
}

}  // namespace zode::media
