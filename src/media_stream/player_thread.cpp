#include "media_stream/player_thread.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "platform/thread.hpp"

namespace zode::media {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kNeverReady = "Не удалось начать воспроизведение. Проверьте наличие видеокодеков.";

class EmbeddedEngine final : public PlayerEngine {
public:
    explicit EmbeddedEngine(EmbeddedPlayer player) : player_(std::move(player)) {}
    Result<PlayerPoll> poll() override { return poll_player(player_); }
    Status seek(double seconds) override { return seek_player(player_, seconds); }
    Status pause(bool paused) override { return pause_player(player_, paused); }
    Status set_volume(double volume) override { return set_player_volume(player_, volume); }

private:
    EmbeddedPlayer player_;
};

struct Requests {
    std::optional<double> seek;
    std::optional<double> volume;
    PlayRequest play = PlayRequest::None;
};

Requests take_requests(PlayerShared& shared) {
    std::lock_guard lock(shared.mutex);
    Requests r{shared.seek, shared.volume, shared.play};
    shared.seek.reset();
    shared.volume.reset();
    shared.play = PlayRequest::None;
    return r;
}

Status apply(PlayerEngine& engine, const Requests& r) {
    if (r.seek) ZODE_TRY(engine.seek(*r.seek));
    if (r.volume) ZODE_TRY(engine.set_volume(*r.volume));
    if (r.play != PlayRequest::None) ZODE_TRY(engine.pause(r.play == PlayRequest::Pause));
    return {};
}

// Only what the window shows counts: a position change alone repaints at most
// every 200 ms and not under 0.15 s.
bool repaint_needed(const PlayerStatus& published, const PlayerPoll& poll, Clock::duration since_repaint) {
    const PlayerStatus& s = poll.status;
    if (poll.frame || s.ready != published.ready || s.paused != published.paused || s.ended != published.ended ||
        s.volume != published.volume || !(std::abs(s.duration - published.duration) < 0.05))
        return true;
    const double moved = std::abs(s.position - published.position);
    return !(moved < 0.15) && since_repaint >= kRepaintInterval;
}

void publish_failure(PlayerShared& shared, const Error& error, const platform::RepaintHandle& repaint) {
    {
        std::lock_guard lock(shared.mutex);
        shared.status.error = error.full_text();
        shared.status.paused = true;
    }
    repaint.request();
}

}  // namespace

PlayerHandle::PlayerHandle(std::shared_ptr<PlayerShared> shared, std::shared_ptr<std::atomic<bool>> stop,
                           VideoSource source)
    : shared_(std::move(shared)), stop_(std::move(stop)), source_(std::move(source)) {}

PlayerHandle::~PlayerHandle() { stop(); }

PlayerHandle::PlayerHandle(PlayerHandle&& other) noexcept
    : shared_(std::move(other.shared_)), stop_(std::move(other.stop_)), source_(std::move(other.source_)) {
    other.source_.reset();
}

PlayerHandle& PlayerHandle::operator=(PlayerHandle&& other) noexcept {
    if (this != &other) {
        stop();
        shared_ = std::move(other.shared_);
        stop_ = std::move(other.stop_);
        source_ = std::move(other.source_);
        other.source_.reset();
    }
    return *this;
}

void PlayerHandle::stop() noexcept {
    if (stop_) stop_->store(true);
    if (source_) stop_video_stream(*source_);
    stop_.reset();
    source_.reset();
    shared_.reset();
}

void request_seek(PlayerShared& shared, double seconds) {
    if (!std::isfinite(seconds)) return;
    std::lock_guard lock(shared.mutex);
    shared.seek = std::max(seconds, 0.0);
}

void request_volume(PlayerShared& shared, double volume) {
    if (!std::isfinite(volume)) return;
    std::lock_guard lock(shared.mutex);
    shared.volume = std::clamp(volume, 0.0, 1.0);
}

void request_pause(PlayerShared& shared, bool paused) {
    std::lock_guard lock(shared.mutex);
    shared.play = paused ? PlayRequest::Pause : PlayRequest::Play;
}

TakenStatus take_player_status(PlayerShared& shared) {
    std::lock_guard lock(shared.mutex);
    TakenStatus taken{shared.status, std::move(shared.frame)};
    shared.frame.reset();
    return taken;
}

PlayerThreadServices PlayerThreadServices::system() {
    PlayerThreadServices s;
    s.open = [](std::string_view url) -> Result<std::unique_ptr<PlayerEngine>> {
        auto player = open_player(url);
        if (!player) return fail(std::move(player).error());
        return std::make_unique<EmbeddedEngine>(std::move(*player));
    };
    s.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    return s;
}

void run_player_thread(PlayerShared& shared, const std::atomic<bool>& stop, const VideoSource& source,
                       const platform::RepaintHandle& repaint, const PlayerThreadServices& services) {
    std::unique_ptr<PlayerEngine> engine;
    auto fail_with = [&](const Error& error) {
        engine.reset();  // destroyed on this thread, before the window hears of it
        publish_failure(shared, error, repaint);
    };

    auto url = services.source_url(source);
    if (!url) return fail_with(url.error());
    auto opened = services.open(*url);
    if (!opened) return fail_with(opened.error());
    engine = std::move(*opened);
    if (auto set = engine->set_volume(kDefaultVolume); !set) return fail_with(set.error());

    const Clock::time_point start = services.now();
    Clock::time_point last_repaint = start;
    bool was_ready = false;
    while (!stop.load()) {
        if (auto text = services.stream_error(source)) return fail_with(Error(*text));
        if (auto applied = apply(*engine, take_requests(shared)); !applied) return fail_with(applied.error());
        auto poll = engine->poll();
        if (!poll) return fail_with(poll.error());
        const Clock::time_point now = services.now();
        if (poll->status.ready) was_ready = true;
        if (!was_ready && now - start >= kReadyPatience) return fail_with(Error(kNeverReady));

        bool repaint_wanted = false;
        {
            std::lock_guard lock(shared.mutex);
            repaint_wanted = repaint_needed(shared.status, *poll, now - last_repaint);
            shared.status = poll->status;
            shared.status.error.reset();
            if (poll->frame) shared.frame = std::move(poll->frame);
        }
        if (repaint_wanted) {
            repaint.request();
            last_repaint = now;
        }
        const bool resting = poll->status.paused || poll->status.ended;
        services.sleep(resting ? kPausedPoll : kPlayingPoll);
    }
    engine.reset();
}

void player_thread_main(std::shared_ptr<PlayerShared> shared, std::shared_ptr<std::atomic<bool>> stop,
                        VideoSource source, platform::RepaintHandle repaint) {
    run_player_thread(*shared, *stop, source, repaint, PlayerThreadServices::system());
}

PlayerHandle start_player(VideoSource source, const platform::RepaintHandle& repaint) {
    auto shared = std::make_shared<PlayerShared>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto started = platform::start_detached_thread(
        "video-player", [shared, stop, source, repaint] { player_thread_main(shared, stop, source, repaint); });
    if (!started) publish_failure(*shared, started.error(), repaint);
    return PlayerHandle(std::move(shared), std::move(stop), std::move(source));
}

std::string format_play_time(double seconds) {
    std::uint64_t whole = 0;
    if (std::isfinite(seconds) && seconds > 0)
        whole = seconds >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                  : static_cast<std::uint64_t>(seconds);
    if (whole < 3600) return fmt::format("{}:{:02}", whole / 60, whole % 60);
    return fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
}

}  // namespace zode::media
