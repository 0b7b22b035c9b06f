#pragma once

// The window's video side as far as the model needs it. The stream and the
// player are built apart; this header is the one place where their types
// stand in, so filling them in touches nothing else of the model.

#include <filesystem>
#include <optional>
#include <string>

#include "catalog/catalog.hpp"
#include "platform/repaint.hpp"
#include "repository/signed_repository.hpp"

namespace zode::gui {

// Stand-in for what the player plays: a verified cached file or the local stream.
struct VideoSource {};

// Stand-in for the window's hold on a running player; dropping it stops the player.
struct PlayerHandle {};

// One status snapshot of the player.
struct PlayerStatus {
    std::optional<std::string> error;
    double position = 0;
    double duration = 0;
    double volume = 0.65;
    bool paused = false;
    bool ended = false;
    bool ready = false;

    friend bool operator==(const PlayerStatus&, const PlayerStatus&) = default;
};

inline constexpr double kDefaultVolume = 0.65;

// The video job's operation: the signed index and the way to play the video.
Result<VideoSource> open_video_source(const SignedRepository& repository, const Video& video,
                                      const std::filesystem::path& data_dir);

// Starts the player thread on an accepted source.
PlayerHandle start_video_player(VideoSource source, const platform::RepaintHandle& repaint);

}  // namespace zode::gui
