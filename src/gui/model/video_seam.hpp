#pragma once

// The window's video side as far as the model needs it: the stream that the
// video job opens and the player thread that plays it.

#include <cstdint>
#include <filesystem>

#include "catalog/catalog.hpp"
#include "media_stream/player_thread.hpp"
#include "media_stream/video_source.hpp"
#include "platform/repaint.hpp"
#include "repository/signed_repository.hpp"

namespace zode::gui {

using zode::VideoSource;
using media::PlayerHandle;
using media::PlayerStatus;
using media::kDefaultVolume;

// The video job's operation: the signed index and the way to play the video.
Result<VideoSource> open_video_source(const SignedRepository& repository, const Video& video,
                                      const std::filesystem::path& data_dir);

// Starts the player thread on an accepted source.
PlayerHandle start_video_player(VideoSource source, const platform::RepaintHandle& repaint);

}  // namespace zode::gui
