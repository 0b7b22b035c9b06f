// What only Linux builds here: links (Wine makes none), a name that is no
// UTF-8, and the failing-disk and power-cut runs, which need the file hooks.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/disk_faults.hpp"
#include "support/disk_recorder.hpp"
#include "media_stream/video_cache_fixture.hpp"

namespace zode::test {
namespace {

namespace fs = std::filesystem;

// A link is not the cache's: it is not counted, so the copy beside it stays,
// and it is not removed, nor is what it leads to.
TEST_F(VideoCache, ALinkInTheCacheIsNeitherCountedNorRemoved) {
    sparse(tmp / "elsewhere.mp4", 2'048 * kMiB);
    const fs::path link = video_dir() / (std::string(64, 'e') + ".mp4");
    fs::create_directories(video_dir());
    fs::create_symlink(tmp / "elsewhere.mp4", link);
    sparse(video_dir() / (std::string(64, 'b') + ".mp4"), 100 * kMiB);

    auto source = open(kWhole);
    ASSERT_TRUE(source.has_value()) << source.error().full_text();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::file_size(tmp / "elsewhere.mp4"), 2'048 * kMiB);
    EXPECT_TRUE(fs::exists(video_dir() / (std::string(64, 'b') + ".mp4")));
    EXPECT_TRUE(fs::exists(cached(kWholeBytes)));
}

TEST_F(VideoCache, ThePlayerIsNeverHandedALinkOrANameThatIsNoUtf8) {
    write_file(tmp / "files" / "video.mp4", kWholeBytes);
    fs::create_symlink(tmp / "files" / "video.mp4", tmp / "files" / "link.mp4");
    fs::create_symlink(tmp / "files", tmp / "linked-folder");
    write_file(tmp / "files" / "\xff.mp4", kWholeBytes);
    const std::string folder = "file://" + fs::canonical(tmp / "files").string();
    struct Case {
        std::string why;
        fs::path path;
        std::string url;  // or the error
    };
    const std::vector<Case> cases = {
        {"a folder link on the way is resolved", tmp / "linked-folder" / "video.mp4", folder + "/video.mp4"},
        {"a link", tmp / "files" / "link.mp4", "Видео не найдено или слишком велико"},
        {"a name that is not UTF-8", tmp / "files" / "\xff.mp4", "Неверный путь видео"},
    };
    for (const Case& c : cases) {
        auto url = player_source_url(VideoSource{VideoSource::File{c.path}});
        EXPECT_EQ(url ? *url : url.error().full_text(), c.url) << c.why;
    }
}

// Every flush, write and rename of a download failing in turn: the download
// reports the system's error, leaves no part file and no copy under the
// video's name, and the videos cached before stay as they were.
TEST_F(VideoCache, AFailingDiskFailsTheDownloadAndKeepsTheCache) {
    test::sweep_disk_faults([&](test::DiskFault& fault) {
        fs::remove_all(video_dir());
        test::write_file(cached(kStreamedBytes), kStreamedBytes);
        Result<fs::path> copy;
        {
            auto on = fault.on();
            copy = cache_video(repository, tmp / "data", kWhole);
        }
        EXPECT_EQ(test::read_file(cached(kStreamedBytes)), kStreamedBytes);
        EXPECT_FALSE(fs::exists(video_dir() / (digest(kWholeBytes) + ".part")));
        if (!fault.fired()) {
            ASSERT_TRUE(copy) << copy.error().full_text();
            EXPECT_EQ(test::read_file(cached(kWholeBytes)), kWholeBytes);
            return;
        }
        ASSERT_FALSE(copy) << "reported success";
        EXPECT_THAT(copy.error().full_text(), testing::HasSubstr(fault.text()));
        EXPECT_FALSE(fs::exists(cached(kWholeBytes)));
    });
}

// A power cut right after the download returned keeps the cached copy under
// its name: the answer "cached" holds on the disk, not only in the page cache.
TEST_F(VideoCache, ACachedVideoOutlastsAPowerCutAfterItsDownload) {
    fs::create_directories(video_dir());
    test::DiskRecorder recorder(tmp / "data");
    auto copy = cache_video(repository, tmp / "data", kWhole);
    recorder.stop();
    ASSERT_TRUE(copy) << copy.error().full_text();
    for (test::CutMode mode : {test::CutMode::Synced, test::CutMode::Torn}) {
        SCOPED_TRACE(test::cut_mode_name(mode));
        recorder.disk(recorder.changes(), mode).write(tmp / "after-cut");
        const fs::path kept = tmp / "after-cut" / "video" / (digest(kWholeBytes) + ".mp4");
        ASSERT_TRUE(fs::exists(kept)) << "last change: " << recorder.describe(recorder.changes() - 1);
        EXPECT_EQ(test::read_file(kept), kWholeBytes);
    }
}

}  // namespace
}  // namespace zode::test
