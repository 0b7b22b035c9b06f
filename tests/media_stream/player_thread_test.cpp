#include "media_stream/player_thread.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <fmt/format.h>


namespace zode::media {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A scripted player: each poll gives the next scripted result (the last one
// repeats) and every call is logged.
struct Script {
    std::vector<Result<PlayerPoll>> polls;
    std::vector<std::string> log;
    std::size_t next = 0;
    bool destroyed = false;
    std::optional<std::string> fail_volume;
};

class FakeEngine final : public PlayerEngine {
public:
    explicit FakeEngine(Script& script) : s_(script) {}
    ~FakeEngine() override { s_.destroyed = true; }
    Result<PlayerPoll> poll() override {
        s_.log.push_back("poll");
        auto& r = s_.polls[std::min(s_.next++, s_.polls.size() - 1)];
        return r;
    }
    Status seek(double seconds) override {
        s_.log.push_back(fmt::format("seek {}", seconds));
        return {};
    }
    Status pause(bool paused) override {
        s_.log.push_back(fmt::format("pause {}", paused));
        return {};
    }
    Status set_volume(double volume) override {
        s_.log.push_back(fmt::format("volume {}", volume));
        if (s_.fail_volume) return fail(*s_.fail_volume);
        return {};
    }

private:
    Script& s_;
};

PlayerPoll poll_of(PlayerStatus status, bool frame = false) {
    PlayerPoll p{status, std::nullopt};
    if (frame) p.frame = VideoFrame{std::vector<std::uint8_t>(4, 255), 1, 1};
    return p;
}

PlayerStatus ready_at(double position) {
    return PlayerStatus{.position = position, .duration = 10, .volume = 0.65, .ready = true};
}

// One run of the thread body on the test's thread, with a fake clock that
// moves on by each sleep and by `gap` before turn n + 1.
struct ThreadRun {
    Script script;
    PlayerShared shared;
    std::atomic<bool> stop{false};
    int repaints = 0;
    Clock::time_point now{};
    int turns = 0;
    std::function<void(int turn)> after_turn;  // called in each sleep
    std::function<std::chrono::milliseconds(int turn)> gap = [](int) { return 0ms; };
    std::optional<std::string> stream_error;
    int stream_error_from = 0;
    Result<std::string> url = std::string("file:///clip.mp4");
    std::optional<std::string> open_error;
    std::vector<std::chrono::milliseconds> sleeps;

    void go(int max_turns = 1000) {
        PlayerThreadServices services;
        services.open = [&](std::string_view) -> Result<std::unique_ptr<PlayerEngine>> {
            if (open_error) return fail(*open_error);
            return std::make_unique<FakeEngine>(script);
        };
        services.source_url = [&](const VideoSource&) { return url; };
        services.stream_error = [&](const VideoSource&) -> std::optional<std::string> {
            if (turns >= stream_error_from) return stream_error;
            return std::nullopt;
        };
        services.now = [&] { return now; };
        services.sleep = [&](std::chrono::milliseconds d) {
            sleeps.push_back(d);
            now += d;
            if (after_turn) after_turn(turns);
            ++turns;
            now += gap(turns);
            if (turns >= max_turns) stop = true;
        };
        platform::RepaintHandle repaint([&] { ++repaints; });
        run_player_thread(shared, stop, VideoSource{}, repaint, services);
    }
};

// Requests of one kind made before a turn collapse to the last; the thread
// applies seek, then volume, then play/pause, each once; NaN is ignored, a
// negative seek is 0, a volume above 1 is 1.
TEST(PlayerThread, AppliesTheLatestRequestsInOrder) {
    ThreadRun run;
    run.script.polls = {poll_of(ready_at(0))};
    request_seek(run.shared, 3);
    request_pause(run.shared, false);
    request_volume(run.shared, 1.7);
    request_seek(run.shared, 7);
    request_pause(run.shared, true);
    run.after_turn = [&](int turn) {
        if (turn == 0) {
            request_seek(run.shared, -5);
            request_seek(run.shared, kNaN);
            request_volume(run.shared, kNaN);
        }
    };
    run.go(3);
    EXPECT_EQ(run.script.log, (std::vector<std::string>{"volume 0.65", "seek 7", "volume 1", "pause true", "poll",
                                                        "seek 0", "poll", "poll"}));
    EXPECT_TRUE(run.script.destroyed);
    EXPECT_FALSE(run.shared.status.error) << "a stop publishes nothing";
}

// Only a visible change asks for a repaint; a moving position alone at most
// every 200 ms and not under 0.15 s. The first turn publishes a ready status
// (one repaint); the second shows the change.
TEST(PlayerThread, RepaintsOnlyForVisibleChanges) {
    struct Case {
        const char* what;
        PlayerPoll second;
        std::chrono::milliseconds gap;
        bool repaint;
    };
    auto with = [](auto change) {
        PlayerStatus s = ready_at(1);
        change(s);
        return s;
    };
    const Case cases[] = {
        {"a small step, long after", poll_of(ready_at(1.1)), 500ms, false},
        {"a large step, soon after", poll_of(ready_at(1.2)), 100ms, false},
        {"a large step, 200 ms after", poll_of(ready_at(1.2)), 180ms, true},
        {"a new picture", poll_of(ready_at(1), true), 0ms, true},
        {"paused", poll_of(with([](PlayerStatus& s) { s.paused = true; })), 0ms, true},
        {"ended", poll_of(with([](PlayerStatus& s) { s.ended = true; })), 0ms, true},
        {"the volume, however slightly", poll_of(with([](PlayerStatus& s) { s.volume = 0.6499; })), 0ms, true},
        {"the duration by 0.04 s", poll_of(with([](PlayerStatus& s) { s.duration += 0.04; })), 0ms, false},
        {"the duration by 0.06 s", poll_of(with([](PlayerStatus& s) { s.duration += 0.06; })), 0ms, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThreadRun run;
        run.script.polls = {poll_of(ready_at(1)), c.second};
        run.gap = [&](int turn) { return turn == 1 ? c.gap : 0ms; };
        run.go(2);
        EXPECT_EQ(run.repaints, c.repaint ? 2 : 1);
        EXPECT_EQ(run.shared.status, c.second.status) << "every turn publishes";
        EXPECT_EQ(run.shared.frame.has_value(), c.second.frame.has_value());
    }
}

TEST(PlayerThread, PollsEvery20MsWhilePlayingAnd100MsWhilePausedOrEnded) {
    ThreadRun run;
    PlayerStatus paused = ready_at(1), ended = ready_at(10);
    paused.paused = true;
    ended.ended = true;
    run.script.polls = {poll_of(ready_at(0)), poll_of(paused), poll_of(ended)};
    run.go(3);
    EXPECT_EQ(run.sleeps, (std::vector<std::chrono::milliseconds>{20ms, 100ms, 100ms}));
}

// A player that never becomes ready fails at 90 s; one that was ready once
// may lose readiness (a seek) without failing.
TEST(PlayerThread, NinetySecondsWithoutAReadyPictureFail) {
    ThreadRun never;
    never.script.polls = {poll_of(PlayerStatus{})};
    never.gap = [](int) { return 10s; };
    never.go();
    EXPECT_EQ(never.shared.status.error, "Не удалось начать воспроизведение. Проверьте наличие видеокодеков.");
    EXPECT_TRUE(never.shared.status.paused);
    EXPECT_TRUE(never.script.destroyed);
    EXPECT_GE(never.now - Clock::time_point{}, 90s);
    EXPECT_LT(never.now - Clock::time_point{}, 101s);

    ThreadRun once;
    once.script.polls = {poll_of(ready_at(0)), poll_of(PlayerStatus{})};
    once.gap = [](int) { return 10s; };
    once.go(30);
    EXPECT_FALSE(once.shared.status.error);
    EXPECT_EQ(once.turns, 30);
}

// Every failure ends the thread with its full text as the error, paused, the
// player destroyed and one repaint.
TEST(PlayerThread, AFailurePublishesItsTextAndEnds) {
    struct Case {
        const char* what;
        std::function<void(ThreadRun&)> set_up;
        std::string error;
        int polls;
    };
    const Case cases[] = {
        {"the stream recorded a block failure",
         [](ThreadRun& r) {
             r.stream_error = "Блок 3 видео не прошёл проверку";
             r.stream_error_from = 2;
         },
         "Блок 3 видео не прошёл проверку", 2},
        {"no URL", [](ThreadRun& r) { r.url = std::unexpected(Error("нет файла").wrapped("Видео недоступно")); },
         "Видео недоступно: нет файла", 0},
        {"no player", [](ThreadRun& r) { r.open_error = "Не удалось открыть встроенный плеер"; },
         "Не удалось открыть встроенный плеер", 0},
        {"the first volume", [](ThreadRun& r) { r.script.fail_volume = "громкость"; }, "громкость", 0},
        {"a poll", [](ThreadRun& r) { r.script.polls = {poll_of(ready_at(0)), fail("Разрешение видео слишком велико")}; },
         "Разрешение видео слишком велико", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThreadRun run;
        run.script.polls = {poll_of(ready_at(0))};
        c.set_up(run);
        run.go(50);
        EXPECT_EQ(run.shared.status.error, c.error);
        EXPECT_TRUE(run.shared.status.paused);
        EXPECT_EQ(std::count(run.script.log.begin(), run.script.log.end(), "poll"), c.polls);
        EXPECT_TRUE(run.script.destroyed || run.script.log.empty());
        EXPECT_LT(run.turns, 50);
    }
}

TEST(PlayerThread, TakingTheStatusTakesThePictureOnce) {
    PlayerShared shared;
    EXPECT_EQ(take_player_status(shared).status.volume, 0.65);
    shared.frame = VideoFrame{{1, 2, 3, 4}, 1, 1};
    EXPECT_TRUE(take_player_status(shared).frame);
    EXPECT_FALSE(take_player_status(shared).frame);
}

// Dropping or replacing the handle sets its stop flag; an empty or moved-from
// handle stops nothing.
TEST(PlayerHandle, DroppingItStopsTheThread) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::optional<PlayerHandle> handle(std::in_place, std::make_shared<PlayerShared>(), stop, VideoSource{});
    PlayerHandle moved = std::move(*handle);
    handle.reset();
    EXPECT_FALSE(*stop) << "the moved-from handle holds nothing";
    moved = PlayerHandle{};
    EXPECT_TRUE(*stop);
}

TEST(FormatPlayTime, PrintsMinutesBelowAnHourAndHoursFromIt) {
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},         {59.9, "0:59"},     {245, "4:05"},
        {3599.99, "59:59"},  {3600, "1:00:00"},  {43389, "12:03:09"},
        {kNaN, "0:00"},      {-5, "0:00"},       {std::numeric_limits<double>::infinity(), "0:00"},
        {1e30, "5124095576030431:00:15"},  // saturates at the largest unsigned 64-bit second
    };
    for (auto [seconds, text] : cases) EXPECT_EQ(format_play_time(seconds), text) << seconds;
}

}  // namespace
}  // namespace zode::media
