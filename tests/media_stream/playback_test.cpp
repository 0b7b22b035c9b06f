#include <unistd.h>

#include <filesystem>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "media_stream/video_source.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"
#include "support/video_repo.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> on_path(const std::string& program) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (::access((fs::path(dir) / program).c_str(), X_OK) == 0) return fs::path(dir) / program;
    return std::nullopt;
}

// What the player of the Linux build does with the stream: GStreamer's
// playbin reads it over HTTP, with a Range request for every seek (the MP4's
// index comes last, so it must seek), and decodes every frame to its end.
TEST(Playback, AStreamedMp4PlaysToItsEndInGStreamer) {
    auto ffmpeg = on_path("ffmpeg");
    auto gst_launch = on_path("gst-launch-1.0");
    auto timeout = on_path("timeout");
    if (!ffmpeg || !gst_launch || !timeout)
        GTEST_SKIP() << "ffmpeg and gst-launch-1.0 (scripts/dev setup installs them) are needed to play a video";

    test::TempDir tmp;
    test::ProgramEnvironment environment{.home = tmp / "home",
                                         .variables = {{"http_proxy", std::nullopt},
                                                       {"HTTP_PROXY", std::nullopt},
                                                       {"no_proxy", "127.0.0.1"}}};
    fs::create_directories(environment.home);
    const fs::path clip = tmp / "clip.mp4";
    auto made = test::run_program(*ffmpeg,
                                  {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi",
                                   "-i", "sine=frequency=440:sample_rate=48000", "-t", "4", "-c:v", "libx264",
                                   "-preset", "ultrafast", "-qp", "6", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                   clip.string()},
                                  environment);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const Bytes video = test::read_file(clip);
    ASSERT_GT(video.size(), 1'048'576u) << "the clip should span several blocks";

    test::VideoRepoBuilder videos(tmp.path());
    videos.add_video("videos/clip.mp4", video);
    videos.publish();
    SignedRepository repository = videos.open_local(tmp / "tuf");
    auto source = open_video_stream(repository, tmp / "data", "videos/clip.mp4");
    ASSERT_TRUE(source.has_value()) << source.error().full_text();
    ASSERT_TRUE(std::holds_alternative<VideoSource::Stream>(source->where));
    const std::string url = player_source_url(*source).value();

    auto played = test::run_program(*timeout,
                                    {"120", gst_launch->string(), "playbin", "uri=" + url,
                                     "video-sink=\"fakesink sync=false\"", "audio-sink=\"fakesink sync=false\""},
                                    environment);
    EXPECT_EQ(played.exit_code, 0) << played.out << played.err;
    EXPECT_NE(played.out.find("Got EOS"), std::string::npos) << played.out << played.err;
    EXPECT_FALSE(stream_last_error(*source).has_value()) << *stream_last_error(*source);

    // Every block went through the server's check on its way to the player.
    const fs::path blocks = tmp / "data" / "video" / "stream" / hex_lower(sha256_raw(video));
    for (std::uint64_t block = 0; block * 262'144 < video.size(); ++block)
        EXPECT_TRUE(fs::exists(blocks / fmt::format("{:04}.chunk", block))) << block;
}

}  // namespace
}  // namespace zode
