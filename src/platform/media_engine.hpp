#pragma once

// The native video player: one player per video that decodes a URL (file://
// or the loopback http:// stream) and hands its pictures out as tight RGBA
// rows; GStreamer's playbin on Linux, the Media Foundation media engine on
// Windows. Every call of one player belongs to one thread, the thread that
// created it; the engine's own threads only raise flags that the next
// `player_read_frame` takes.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace zode::platform {

struct NativePlayer;

struct MediaFailure {
    enum class Kind {
        Open,             // the player could not be built (the engine or one of its parts is missing)
        NotCreated,       // the engine gave no player and no reason
        Playback,         // the pipeline failed, or the media has no picture to show
        PictureTooLarge,  // the video's size is beyond the picture limits below
    };
    Kind kind = Kind::Playback;
    std::string message;  // the engine's own text where it gave one
};

// The user's text for an Open or Playback failure: it names the engine and
// what may have to be installed for it.
std::string media_failure_text(const MediaFailure& failure);

template <class T>
using MediaResult = std::expected<T, MediaFailure>;

// Picture limits: each side 1..8,192 and at most 33,554,432 pixels (128 MiB of RGBA).
inline constexpr std::uint32_t kMaxVideoSide = 8192;
inline constexpr std::uint64_t kMaxVideoPixels = 33'554'432;
bool video_size_allowed(std::uint64_t width, std::uint64_t height);

// What one read saw. Position and duration are seconds; the duration is NaN
// while unknown, the position during a seek is its target.
struct FrameInfo {
    double position = 0;
    double duration = 0;
    double volume = 0;
    bool paused = false;
    bool ended = false;
    bool ready = false;  // a current picture exists (prerolled, and not in the middle of a seek)
    std::uint32_t width = 0;   // of the newest picture seen
    std::uint32_t height = 0;
};

enum class FrameRead {
    None = 0,            // no new picture
    Copied = 1,          // a new picture is in the buffer
    BufferTooSmall = 2,  // the buffer is shorter than width × height × 4; the picture is kept for the next call
};

struct PlayerOptions {
    // Sound goes nowhere (fakesink) instead of the system's output; also forced
    // by ZODE_AUDIO=none in the environment. Linux only: the media engine
    // always plays to the system's output.
    bool silent = false;
};

struct NativePlayerDeleter {
    void operator()(NativePlayer* player) const noexcept;
};
using NativePlayerPtr = std::unique_ptr<NativePlayer, NativePlayerDeleter>;

// Builds the pipeline for `url` and starts playing it. Failures of the media
// itself (missing file, HTTP error, no decoder) come from the first reads.
MediaResult<NativePlayerPtr> player_create(const std::string& url, const PlayerOptions& options = {});
// Stops and frees the pipeline; null is ignored. Called by NativePlayerPtr.
void player_destroy(NativePlayer* player) noexcept;

MediaResult<void> player_set_paused(NativePlayer& player, bool paused);
// Reads the bus, fills `info` and copies a new picture, if any, into `buffer`
// as width × height × 4 bytes, top row first, alpha 255.
MediaResult<FrameRead> player_read_frame(NativePlayer& player, std::span<std::uint8_t> buffer, FrameInfo& info);
// A time past the end of a video of known length seeks to its end.
MediaResult<void> player_seek(NativePlayer& player, double seconds);
// 0..1, linear; other values are clamped, a non-finite one is ignored.
MediaResult<void> player_set_volume(NativePlayer& player, double volume);

// The input rules both engines share. A seek goes no earlier than 0 and no
// further than a known (finite) end; a non-finite time or volume is nothing.
std::optional<double> seek_target(double seconds, double duration);
std::optional<double> volume_target(double volume);

}  // namespace zode::platform
