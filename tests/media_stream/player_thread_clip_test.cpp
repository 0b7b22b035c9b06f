#include "media_stream/player_thread.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "support/temp_dir.hpp"
#include "support/video_clip.hpp"
#include "support/video_repo.hpp"

namespace zode::media {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The real player through the loopback stream server: the first picture has
// the clip's size and is opaque; dropping the handle stops the server and the
// thread, which then let go of it.
TEST(PlayerThread, PlaysAStreamedClipAndStopsWithItsHandle) {
    ::setenv("ZODE_AUDIO", "none", 1);
    test::TempDir tmp;
    const auto clip = test::make_clip(tmp / "clip.mp4", {.width = 320, .height = 176, .seconds = 3});
    test::VideoRepoBuilder videos(tmp.path());
    videos.add_video("videos/clip.mp4", test::read_file(clip));
    videos.publish();
    SignedRepository repository = videos.open_local(tmp / "tuf");
    auto source = open_video_stream(repository, tmp / "data", "videos/clip.mp4");
    ASSERT_TRUE(source) << source.error().full_text();
    auto* stream = std::get_if<VideoSource::Stream>(&source->where);
    ASSERT_NE(stream, nullptr);
    std::weak_ptr<VideoStreamServer> server = stream->server;

    std::atomic<int> repaints{0};
    std::optional<PlayerHandle> handle = start_player(std::move(*source), platform::RepaintHandle([&] { ++repaints; }));
    std::optional<VideoFrame> frame;
    PlayerStatus status;
    for (auto deadline = Clock::now() + 30s; !frame && !status.error && Clock::now() < deadline;) {
        std::this_thread::sleep_for(20ms);
        auto taken = take_player_status(*handle->shared());
        status = taken.status;
        frame = std::move(taken.frame);
    }
    ASSERT_FALSE(status.error) << *status.error;
    ASSERT_TRUE(frame) << "no picture within 30 s";
    EXPECT_EQ(frame->width, 320u);
    EXPECT_EQ(frame->height, 176u);
    ASSERT_EQ(frame->rgba.size(), 320u * 176u * 4);
    for (std::size_t i = 3; i < frame->rgba.size(); i += 4) ASSERT_EQ(frame->rgba[i], 255) << i;
    EXPECT_GT(repaints.load(), 0);

    handle.reset();
    if (auto running = server.lock()) {
        EXPECT_TRUE(running->stop);
    }
    const auto deadline = Clock::now() + 20s;
    while (!server.expired() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(server.expired()) << "the thread and the server let go of the stream";
}

}  // namespace
}  // namespace zode::media
