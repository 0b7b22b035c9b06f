#pragma once

// The embedded video player: one native player, its reusable picture buffer,
// and the translation of its results into statuses, pictures and `Error`s.
// Used by the player thread alone; every call of one player happens there,
// including its destruction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/media_engine.hpp"

namespace zode::media {

// Every video starts at this volume.
inline constexpr double kDefaultVolume = 0.65;

struct PlayerStatus {
    std::optional<std::string> error;  // never set by the player; the player thread reports with it
    double position = 0;               // seconds, 0 while unknown
    double duration = 0;               // seconds, 0 while unknown
    double volume = kDefaultVolume;    // 0..1
    bool paused = false;
    bool ended = false;
    bool ready = false;

    friend bool operator==(const PlayerStatus&, const PlayerStatus&) = default;
};

// One picture: width × height × 4 bytes of RGBA, top row first, alpha 255.
struct VideoFrame {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct PlayerPoll {
    PlayerStatus status;
    std::optional<VideoFrame> frame;  // a picture newer than the last poll's
};

struct EmbeddedPlayer {
    platform::NativePlayerPtr native;
    std::vector<std::uint8_t> frame_buffer;  // reused from picture to picture
};

// Opens `url` (file:// or http://) and starts playing it.
Result<EmbeddedPlayer> open_player(std::string_view url, const platform::PlayerOptions& options = {});
Result<PlayerPoll> poll_player(EmbeddedPlayer& player);
Status seek_player(EmbeddedPlayer& player, double seconds);
Status pause_player(EmbeddedPlayer& player, bool paused);
Status set_player_volume(EmbeddedPlayer& player, double volume);

// The user's text for a failure of the media engine.
Error playback_error(const platform::MediaFailure& failure);

}  // namespace zode::media
