#pragma once

// The player thread of one video and the record it shares with the window.
// The window queues seek, volume and play/pause requests and takes the newest
// status and picture once per frame; the thread applies the requests, polls
// the player, publishes what it saw and asks for a repaint only when something
// visible changed. Dropping the window's PlayerHandle stops the thread and the
// video's stream server.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "media/player.hpp"
#include "media_stream/video_source.hpp"
#include "platform/repaint.hpp"

namespace zode::media {

enum class PlayRequest { None, Play, Pause };

// Guarded by `mutex`; neither side holds it while calling the player or sleeping.
struct PlayerShared {
    std::mutex mutex;
    std::optional<double> seek;    // seconds, not applied yet
    std::optional<double> volume;  // 0..1, not applied yet
    PlayRequest play = PlayRequest::None;
    PlayerStatus status;              // the newest status the thread published
    std::optional<VideoFrame> frame;  // the newest picture the window has not taken
};

// The window's hold on a running player. Dropping it (or assigning over it)
// sets the thread's stop flag and the stream server's stop; an empty handle
// holds nothing.
class PlayerHandle {
public:
    PlayerHandle() = default;
    PlayerHandle(std::shared_ptr<PlayerShared> shared, std::shared_ptr<std::atomic<bool>> stop, VideoSource source);
    ~PlayerHandle();
    PlayerHandle(PlayerHandle&& other) noexcept;
    PlayerHandle& operator=(PlayerHandle&& other) noexcept;
    PlayerHandle(const PlayerHandle&) = delete;
    PlayerHandle& operator=(const PlayerHandle&) = delete;

    // Null for an empty handle.
    [[nodiscard]] PlayerShared* shared() const { return shared_.get(); }

private:
    void stop() noexcept;

    std::shared_ptr<PlayerShared> shared_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::optional<VideoSource> source_;
};

// Window side. A non-finite seek or volume is ignored; a seek below 0 becomes
// 0, a volume is clamped to 0..1. A later request of a kind replaces an
// earlier one the thread has not applied.
void request_seek(PlayerShared& shared, double seconds);
void request_volume(PlayerShared& shared, double volume);
void request_pause(PlayerShared& shared, bool paused);

struct TakenStatus {
    PlayerStatus status;
    std::optional<VideoFrame> frame;  // taken out of the shared record
};
TakenStatus take_player_status(PlayerShared& shared);

// The player as the thread drives it; the real one is an EmbeddedPlayer.
class PlayerEngine {
public:
    virtual ~PlayerEngine() = default;
    virtual Result<PlayerPoll> poll() = 0;
    virtual Status seek(double seconds) = 0;
    virtual Status pause(bool paused) = 0;
    virtual Status set_volume(double volume) = 0;
};

// What the thread reaches outside itself; each is replaceable in tests.
struct PlayerThreadServices {
    std::function<Result<std::unique_ptr<PlayerEngine>>(std::string_view url)> open;
    std::function<Result<std::string>(const VideoSource&)> source_url = player_source_url;
    std::function<std::optional<std::string>(const VideoSource&)> stream_error = stream_last_error;
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
    std::function<void(std::chrono::milliseconds)> sleep;

    // The embedded player (sound as ZODE_AUDIO says) and the system clock.
    static PlayerThreadServices system();
};

inline constexpr std::chrono::milliseconds kPlayingPoll{20};
inline constexpr std::chrono::milliseconds kPausedPoll{100};
inline constexpr std::chrono::milliseconds kRepaintInterval{200};
inline constexpr std::chrono::seconds kReadyPatience{90};

// The thread body: plays until `stop` is set or the first failure, which it
// publishes as the status error (paused) before it ends.
void run_player_thread(PlayerShared& shared, const std::atomic<bool>& stop, const VideoSource& source,
                       const platform::RepaintHandle& repaint, const PlayerThreadServices& services);

// The thread's start routine: keeps its shares of the record, the flag and the
// source until it ends.
void player_thread_main(std::shared_ptr<PlayerShared> shared, std::shared_ptr<std::atomic<bool>> stop,
                        VideoSource source, platform::RepaintHandle repaint);

// A new shared record and a detached thread "video-player" for `source`. When
// no thread can be made the record carries that error.
PlayerHandle start_player(VideoSource source, const platform::RepaintHandle& repaint);

// "m:ss" below an hour, else "h:mm:ss"; a non-finite or negative time is 0.
std::string format_play_time(double seconds);

}  // namespace zode::media
