#include "media/player.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "loopback_http.hpp"
#include "support/build_paths.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"
#include "support/video_clip.hpp"

namespace zode::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr platform::PlayerOptions kSilent{.silent = true};
// Far beyond what a 3-second clip needs to start, end or seek.
constexpr auto kPatience = 30s;

struct Seen {
    PlayerStatus status;
    std::optional<VideoFrame> frame;  // the newest picture polled
    int frames = 0;
    std::optional<Error> error;
    bool done = false;  // `until` held before the error or the patience ran out
};

// Polls as the player thread does, every 20 ms, until `until` holds for a poll.
Seen watch(EmbeddedPlayer& player, const std::function<bool(const PlayerPoll&)>& until,
           std::chrono::milliseconds patience = kPatience) {
    Seen seen;
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        auto poll = poll_player(player);
        if (!poll) {
            seen.error = poll.error();
            return seen;
        }
        seen.status = poll->status;
        if (poll->frame) {
            ++seen.frames;
            seen.frame = std::move(poll->frame);
        }
        if (until(*poll)) {
            seen.done = true;
            return seen;
        }
        std::this_thread::sleep_for(20ms);
    }
    return seen;
}

bool has_picture(const PlayerPoll& poll) { return poll.frame.has_value(); }
bool never(const PlayerPoll&) { return false; }

class Player : public testing::Test {
protected:
    fs::path clip(const test::ClipSpec& spec = {}, const std::string& name = "clip.mp4") {
        return test::make_clip(dir_ / name, spec);
    }
    test::TempDir dir_;
};

const std::string kPlaybackText = "Не удалось воспроизвести видео (GStreamer: ";
const std::string kPackagesHint = "). Для H.264 и AAC нужны пакеты gstreamer1.0-plugins-good и gstreamer1.0-libav.";

// The clip's picture in the clip's size, red and opaque, whether the index
// comes before the media data (streamed files) or after it.
TEST_F(Player, FirstPictureHasTheClipSizeAndIsOpaque) {
    for (bool index_first : {true, false}) {
        SCOPED_TRACE(index_first ? "index first" : "index last");
        fs::path path = clip({.width = 320, .height = 176, .index_first = index_first});
        auto player = open_player(test::file_url(path), kSilent);
        ASSERT_TRUE(player) << player.error().full_text();
        Seen seen = watch(*player, has_picture);
        ASSERT_TRUE(seen.done) << (seen.error ? seen.error->full_text() : "no picture");
        const VideoFrame& frame = *seen.frame;
        ASSERT_EQ(frame.width, 320u);
        ASSERT_EQ(frame.height, 176u);
        ASSERT_EQ(frame.rgba.size(), 320u * 176 * 4);
        std::size_t transparent = 0;
        for (std::size_t i = 3; i < frame.rgba.size(); i += 4) transparent += frame.rgba[i] != 255;
        EXPECT_EQ(transparent, 0u);
        // Red in RGBA order, not BGRA (YUV costs a few levels).
        EXPECT_GT(frame.rgba[0], 230);
        EXPECT_LT(frame.rgba[1], 25);
        EXPECT_LT(frame.rgba[2], 25);
        EXPECT_TRUE(seen.status.ready);
        EXPECT_FALSE(seen.status.paused);
        EXPECT_NEAR(seen.status.duration, 3.0, 0.1);

        ASSERT_TRUE(set_player_volume(*player, 0.3));
        Seen after = watch(*player, [](const PlayerPoll& poll) { return poll.status.volume < 0.5; });
        EXPECT_NEAR(after.status.volume, 0.3, 1e-6);
    }
}

// A buffer shorter than the picture gets the picture's size first and the
// picture on the next read, not a lost frame.
TEST_F(Player, ShortBufferGivesTheSizeThenThePicture) {
    auto native = platform::player_create(test::file_url(clip()), kSilent);
    ASSERT_TRUE(native) << native.error().message;
    platform::FrameInfo info;
    std::vector<std::uint8_t> buffer(16);
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    platform::MediaResult<platform::FrameRead> read = platform::FrameRead::None;
    while (std::chrono::steady_clock::now() < deadline) {
        read = platform::player_read_frame(**native, buffer, info);
        if (!read || *read != platform::FrameRead::None) break;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(*read, platform::FrameRead::BufferTooSmall);
    EXPECT_EQ(info.width, 320u);
    EXPECT_EQ(info.height, 240u);
    buffer.resize(std::size_t{info.width} * info.height * 4);
    read = platform::player_read_frame(**native, buffer, info);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, platform::FrameRead::Copied);
    EXPECT_GT(buffer[0], 230);
    EXPECT_EQ(buffer[3], 255);
}

// Paused, the picture stands still: a new one comes only from a seek, and the
// clock does not move.
TEST_F(Player, PausedGivesAPictureOnlyAfterASeek) {
    auto player = open_player(test::file_url(clip()), kSilent);
    ASSERT_TRUE(player) << player.error().full_text();
    ASSERT_TRUE(watch(*player, has_picture).done);
    ASSERT_TRUE(pause_player(*player, true));
    // The pipeline pauses a moment after the request: from two equal positions in a row on, it stands.
    double previous = -1;
    Seen paused = watch(*player, [&](const PlayerPoll& poll) {
        bool same = poll.status.position == previous;
        previous = poll.status.position;
        return poll.status.paused && same;
    });
    ASSERT_TRUE(paused.done) << (paused.error ? paused.error->full_text() : "the clock went on");
    double position = paused.status.position;

    Seen still = watch(*player, never, 600ms);
    ASSERT_FALSE(still.error) << still.error->full_text();
    EXPECT_EQ(still.frames, 0);
    EXPECT_NEAR(still.status.position, position, 0.01);
    EXPECT_TRUE(still.status.paused);

    ASSERT_TRUE(seek_player(*player, 1.5));
    Seen sought = watch(*player, has_picture);
    ASSERT_TRUE(sought.done) << (sought.error ? sought.error->full_text() : "no picture after the seek");
    EXPECT_TRUE(sought.status.paused);
    EXPECT_NEAR(sought.status.position, 1.5, 0.1);
}

// A seek past the end of a video of known length goes to its end, and the
// video ends there.
TEST_F(Player, SeekPastTheEndEnds) {
    auto player = open_player(test::file_url(clip()), kSilent);
    ASSERT_TRUE(player) << player.error().full_text();
    ASSERT_TRUE(watch(*player, has_picture).done);
    ASSERT_TRUE(seek_player(*player, 100));
    Seen ended = watch(*player, [](const PlayerPoll& poll) { return poll.status.ended; });
    ASSERT_TRUE(ended.done) << (ended.error ? ended.error->full_text() : "not ended");
    EXPECT_NEAR(ended.status.position, 3.0, 0.1);
}

// What the player cannot show fails on its own account, before any picture
// and without waiting, with the text that names the packages to install.
TEST_F(Player, UnplayableMediaFailsAtOnceWithThePackagesText) {
    test::LoopbackHttp server;
    struct Case {
        const char* name;
        std::string url;
        const char* message;  // GStreamer's part of the text
    } cases[] = {
        // Sound alone: nothing to show.
        {"audio only", test::file_url(clip({.video = false}, "sound.mp4")), "в файле нет видео"},
        {"missing file", test::file_url(dir_ / "absent.mp4"), "Resource not found."},
        {"HTTP 404", server.url("/absent.mp4"), "Not Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = open_player(c.url, kSilent);
        ASSERT_TRUE(player) << player.error().full_text();
        Seen seen = watch(*player, never);
        ASSERT_TRUE(seen.error) << "no error";
        EXPECT_EQ(seen.frames, 0);
        EXPECT_EQ(seen.error->full_text(), kPlaybackText + c.message + kPackagesHint);
    }
}

test::ProgramRun play_in_child(const std::string& url, std::map<std::string, std::optional<std::string>> variables,
                               const fs::path& home) {
    return test::run_program(ZODE_TEST_HELPER, {"play_url", url},
                             {.home = home, .variables = std::move(variables), .working_dir = std::nullopt});
}

// A video whose decoder is missing plays no picture; playbin only warns about
// it, and the player fails at once naming the decoder. The plugin ranks are
// read when GStreamer starts, hence a process of its own.
TEST_F(Player, MissingDecoderFailsAtOnce) {
    auto run = play_in_child(test::file_url(clip()),
                             {{"GST_PLUGIN_FEATURE_RANK", "avdec_h264:NONE,openh264dec:NONE"}}, dir_.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("error " + kPlaybackText + "нет модуля: H.264 (")) << run.out;
    EXPECT_TRUE(run.out.ends_with(" decoder" + kPackagesHint + "\n")) << run.out;
}

// With a proxy in the environment the loopback stream is still fetched
// directly: the proxy would see the stream's address and token.
TEST_F(Player, HttpIgnoresTheProxySetting) {
    test::LoopbackHttp server;
    test::LoopbackHttp proxy;
    server.serve("/clip.mp4", test::read_file(clip()));
    std::string proxy_url = proxy.url("/");
    auto run = play_in_child(server.url("/clip.mp4"),
                             {{"http_proxy", proxy_url}, {"HTTP_PROXY", proxy_url}, {"no_proxy", std::nullopt},
                              {"NO_PROXY", std::nullopt}},
                             dir_.path());
    EXPECT_EQ(run.out, "picture 320 240\n") << run.err;
    EXPECT_GT(server.connections(), 0u);
    EXPECT_EQ(proxy.connections(), 0u);
}

// A player that cannot start names the GStreamer packages to install.
TEST(PlayerLimits, AnOpenFailureNamesThePackages) {
    EXPECT_EQ(playback_error({platform::MediaFailure::Kind::Open, "нет модуля: playbin"}).full_text(),
              "Не удалось открыть встроенный плеер: " + kPlaybackText + "нет модуля: playbin" + kPackagesHint);
    // An engine that gives no player and no reason.
    EXPECT_EQ(playback_error({platform::MediaFailure::Kind::NotCreated, ""}).full_text(),
              "Не удалось создать встроенный плеер");
}

}  // namespace
}  // namespace zode::media
