#include <chrono>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media_stream/video_cache_fixture.hpp"
#include "platform/files.hpp"
#include "support/child_process.hpp"
#include "support/disk_faults.hpp"
#include "support/disk_recorder.hpp"
#include "support/power_cut_sweep.hpp"
#include "support/undeletable_file.hpp"

namespace zode::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the player is handed for a file: its canonical path as a file URL.
std::string file_url_of(const fs::path& path) { return platform::file_url_of(fs::canonical(path)).value(); }

TEST_F(VideoCache, AVideoWithoutAnIndexIsPlayedFromAVerifiedWholeCopy) {
    for (int playback = 0; playback < 2; ++playback) {
        auto source = open(kWhole);
        ASSERT_TRUE(source.has_value()) << source.error().full_text();
        auto* file = std::get_if<VideoSource::File>(&source->where);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->path, cached(kWholeBytes));
        EXPECT_EQ(test::read_file(file->path), kWholeBytes);
        EXPECT_EQ(player_source_url(*source).value(), file_url_of(file->path));
        EXPECT_FALSE(stream_last_error(*source).has_value());
    }
    EXPECT_FALSE(fs::exists(video_dir() / (digest(kWholeBytes) + ".part")));
    EXPECT_FALSE(fs::exists(stream_dir()));
}

TEST_F(VideoCache, AWholeCopyWinsOverTheIndex) {
    test::write_file(cached(kStreamedBytes), kStreamedBytes);
    auto source = open(kStreamed);
    ASSERT_TRUE(source.has_value()) << source.error().full_text();
    EXPECT_TRUE(std::holds_alternative<VideoSource::File>(source->where));
    EXPECT_FALSE(fs::exists(stream_dir()));
}

// A copy made earlier is verified again; one that is not the signed video
// is deleted and downloaded once more, and the stream is not tried instead.
TEST_F(VideoCache, ABadWholeCopyIsReplacedByOneDownload) {
    Bytes changed = kStreamedBytes;
    changed[200'000] ^= 1;
    for (const auto& [why, copy] : std::vector<std::pair<std::string, Bytes>>{
             {"one byte longer", kStreamedBytes + "x"},
             {"one byte shorter", kStreamedBytes.substr(1)},
             {"one byte changed", changed},
         }) {
        SCOPED_TRACE(why);
        const fs::path path = cached(kStreamedBytes);
        test::write_file(path, copy);
        auto source = open(kStreamed);
        ASSERT_TRUE(source.has_value()) << source.error().full_text();
        auto* file = std::get_if<VideoSource::File>(&source->where);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->path, path);
        EXPECT_EQ(test::read_file(path), kStreamedBytes);
        EXPECT_FALSE(fs::exists(stream_dir()));
        fs::remove(path);
    }
}

// Only when the second download fails too is the copy's fault reported, with
// the download's error below it; nothing of either stays.
TEST_F(VideoCache, ABadCopyThatCannotBeDownloadedAgainSaysWhatWasWrong) {
    struct Case {
        std::string why;
        std::string artifact;
        Bytes signed_bytes, copy;
        std::string error_start;
    };
    const std::vector<Case> cases = {
        {"the signed bytes, but no MP4", kNotMp4, kNotMp4Bytes, kNotMp4Bytes,
         "Видео не является MP4. Загрузить видео заново не удалось: Видео не является MP4"},
        {"one byte longer, the repository's copy damaged", kStreamed, kStreamedBytes, kStreamedBytes + "x",
         "Кэш видео слишком велик. Загрузить видео заново не удалось: "},
        {"one byte shorter, the repository's copy damaged", kStreamed, kStreamedBytes, kStreamedBytes.substr(1),
         "Кэш видео неполон. Загрузить видео заново не удалось: "},
    };
    // The repository's own file of the streamed video goes bad after signing.
    for (const auto& entry : fs::recursive_directory_iterator(tmp / "repo" / "targets"))
        if (entry.path().filename().string().ends_with("streamed.mp4")) test::write_file(entry.path(), "damaged");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path path = cached(c.signed_bytes);
        test::write_file(path, c.copy);
        auto source = open(c.artifact);
        ASSERT_FALSE(source.has_value());
        EXPECT_TRUE(source.error().full_text().starts_with(c.error_start)) << source.error().full_text();
        EXPECT_GT(source.error().messages.size(), 1u);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(video_dir())) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"download.lock"});
    }
}

TEST_F(VideoCache, ADownloadThatIsNoMp4LeavesNothing) {
    auto source = open(kNotMp4);
    ASSERT_FALSE(source.has_value());
    EXPECT_EQ(source.error().full_text(), "Видео не является MP4");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(video_dir())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"download.lock"});
}

TEST_F(VideoCache, OldestCopiesMakeRoomAndWhatCannotGoIsPassedOver) {
    const std::string a(64, 'a'), b(64, 'b'), c(64, 'c'), d(64, 'd');
    // The oldest entry is a folder holding a file: it cannot be removed.
    test::write_file(video_dir() / (d + ".mp4") / "inside", "x");
    age(video_dir() / (d + ".mp4"), 4h);
    sparse(video_dir() / (std::string(64, 'A') + ".mp4"), 600 * kMiB);  // hex in either case counts
    age(video_dir() / (std::string(64, 'A') + ".mp4"), 3h);
    sparse(video_dir() / (b + ".mp4"), 300 * kMiB);
    age(video_dir() / (b + ".mp4"), 2h);
    sparse(video_dir() / (c + ".mp4"), 200 * kMiB);
    age(video_dir() / (c + ".mp4"), 1h);
    // Neither counted nor removed: names of another form.
    sparse(video_dir() / (std::string(63, 'f') + ".mp4"), 2'048 * kMiB);
    sparse(video_dir() / (std::string(64, 'g') + ".mp4"), 2'048 * kMiB);

    auto source = open(kWhole);
    ASSERT_TRUE(source.has_value()) << source.error().full_text();
    // 1,100 MiB and the new video were too much; without the oldest file that
    // could go, 500 MiB are left and nothing more is removed.
    EXPECT_TRUE(fs::exists(video_dir() / (d + ".mp4")));
    EXPECT_FALSE(fs::exists(video_dir() / (std::string(64, 'A') + ".mp4")));
    for (const std::string& kept : {b, c, std::string(63, 'f'), std::string(64, 'g')})
        EXPECT_TRUE(fs::exists(video_dir() / (kept + ".mp4"))) << kept;
    EXPECT_TRUE(fs::exists(cached(kWholeBytes)));
}

TEST_F(VideoCache, CopiesThatCannotGoMakeTheCacheBusy) {
    sparse(video_dir() / (std::string(64, 'a') + ".mp4"), 1'024 * kMiB);
    auto fixed = UndeletableFile::make(video_dir() / (std::string(64, 'a') + ".mp4"));
    if (!fixed) GTEST_SKIP() << "this file system cannot keep a file from removal";
    auto source = open(kWhole);
    ASSERT_FALSE(source.has_value());
    EXPECT_EQ(source.error().full_text(),
              "Кэш видео занят. Закройте другие окна приложения и повторите загрузку.");
    EXPECT_FALSE(fs::exists(cached(kWholeBytes)));
    EXPECT_FALSE(fs::exists(video_dir() / (digest(kWholeBytes) + ".part")));
}

TEST_F(VideoCache, PartsLeftOverByAnyDownloadAreRemoved) {
    // A download cut short leaves its part; under download.lock every such
    // part is left over, whichever video it was.
    const fs::path own = video_dir() / (digest(kWholeBytes) + ".part");
    const fs::path other = video_dir() / (std::string(64, 'b') + ".part");
    const fs::path other_upper = video_dir() / (std::string(64, 'C') + ".part");
    for (const fs::path& part : {own, other, other_upper}) sparse(part, 100 * kMiB);
    test::write_file(video_dir() / "notes.part", "mine");
    test::write_file(video_dir() / (std::string(64, 'd') + ".part") / "inside", "x");

    auto source = open(kWhole);
    ASSERT_TRUE(source.has_value()) << source.error().full_text();
    for (const fs::path& part : {own, other, other_upper}) EXPECT_FALSE(fs::exists(part)) << part;
    EXPECT_TRUE(fs::exists(video_dir() / "notes.part"));
    EXPECT_TRUE(fs::exists(video_dir() / (std::string(64, 'd') + ".part") / "inside"));
}

TEST_F(VideoCache, AnotherWindowDownloadingHoldsTheLock) {
    fs::create_directories(video_dir());
    auto holder = test::ChildProcess::helper("hold_lock", {(video_dir() / "download.lock").string()});
    ASSERT_EQ(holder.read_line(), "locked");
    auto source = open(kWhole);
    ASSERT_FALSE(source.has_value());
    EXPECT_EQ(source.error().short_text(), "Видео уже загружается в другом окне приложения");
    EXPECT_EQ(source.error().messages.size(), 2u) << source.error().full_text();
    EXPECT_FALSE(fs::exists(cached(kWholeBytes)));

    holder.close_input();
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_TRUE(open(kWhole).has_value());
}

TEST_F(VideoCache, OldestBlockFoldersOfOtherVideosMakeRoom) {
    auto folder = [&](char c) { return stream_dir() / std::string(64, c); };
    const fs::path current = stream_dir() / digest(kStreamedBytes);
    // The current video's folder is never counted or removed.
    sparse(current / "0000.chunk", 2'048 * kMiB);
    // A folder with anything but block files is not ours: not counted, not removed.
    sparse(folder('a') / "0000.chunk", 600 * kMiB);
    test::write_file(folder('a') / "notes.txt", "mine");
    sparse(folder('b') / "0000.chunk", 500 * kMiB);
    sparse(folder('b') / "0001-0123456789abcdef.part", 100 * kMiB);
    sparse(folder('c') / "0000.chunk", 300 * kMiB);
    sparse(folder('d') / "0000.chunk", 200 * kMiB);
    sparse(stream_dir() / "not-a-digest" / "0000.chunk", 2'048 * kMiB);
    sparse(folder('e') / "sub" / "0000.chunk", 2'048 * kMiB);
    age(folder('a'), 5h);
    age(folder('b'), 3h);
    age(folder('c'), 2h);
    age(folder('d'), 1h);
    age(folder('e'), 6h);

    auto source = open(kStreamed);
    ASSERT_TRUE(source.has_value()) << source.error().full_text();
    EXPECT_TRUE(std::holds_alternative<VideoSource::Stream>(source->where));
    EXPECT_FALSE(fs::exists(folder('b')));
    for (char kept : {'a', 'c', 'd', 'e'}) EXPECT_TRUE(fs::exists(folder(kept))) << kept;
    EXPECT_TRUE(fs::exists(current / "0000.chunk"));
    EXPECT_TRUE(fs::exists(stream_dir() / "not-a-digest"));
}

TEST_F(VideoCache, BlockFoldersThatCannotGoMakeTheStreamCacheBusy) {
    const fs::path chunk = stream_dir() / std::string(64, 'a') / "0000.chunk";
    sparse(chunk, 1'024 * kMiB);
    auto fixed = UndeletableFile::make(chunk);
    if (!fixed) GTEST_SKIP() << "this file system cannot keep a file from removal";
    auto pruned = prune_stream_cache(tmp / "data", digest(kStreamedBytes), 1);
    ASSERT_FALSE(pruned.has_value());
    EXPECT_EQ(pruned.error().full_text(), "Кэш потокового видео занят");
    EXPECT_TRUE(prune_stream_cache(tmp / "data", digest(kStreamedBytes), 0).has_value())
        << "exactly 1 GiB fits";
}

TEST_F(VideoCache, ThePlayerGetsAFileUrlOfACheckedFile) {
    const std::string missing = "Видео не найдено или слишком велико";
    const fs::path escaped = tmp / "files" / "a b%#.mp4";
    write_file(escaped, kWholeBytes);
    sparse(tmp / "files" / "largest.mp4", 512 * kMiB);
    sparse(tmp / "files" / "too-large.mp4", 512 * kMiB + 1);
    const std::string folder = file_url_of(tmp / "files");
    struct Case {
        std::string why;
        fs::path path;
        std::string url;  // or the error
    };
    const std::vector<Case> cases = {
        {"a space, a percent sign and a hash are escaped", escaped, folder + "/a%20b%25%23.mp4"},
        {"512 MiB", tmp / "files" / "largest.mp4", folder + "/largest.mp4"},
        {"nothing there", tmp / "files" / "gone.mp4", missing},
        {"a folder", tmp / "files", missing},
        {"over 512 MiB", tmp / "files" / "too-large.mp4", missing},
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

// A download under every crash the disk recorder can show: a copy under the
// video's name is the signed video whole, the video cached before stays, the
// next playback gets the video, and once the download returned, its copy
// is there.
TEST_F(VideoCache, EveryCrashDuringADownloadLeavesAWholeCopyOrNone) {
    test::write_file(cached(kStreamedBytes), kStreamedBytes);
    test::sweep_power_cuts(
        "video cache", tmp / "data", [&] { return cache_video(repository, tmp / "data", kWhole).has_value(); },
        [&](const test::PowerCut& cut) {
            EXPECT_EQ(test::read_file(cached(kStreamedBytes)), kStreamedBytes);
            if (fs::exists(cached(kWholeBytes))) {
                EXPECT_EQ(test::read_file(cached(kWholeBytes)), kWholeBytes);
            } else {
                EXPECT_FALSE(cut.reported) << "the cached copy is gone";
            }
            auto again = cache_video(repository, tmp / "data", kWhole);
            ASSERT_TRUE(again) << again.error().full_text();
            EXPECT_EQ(test::read_file(*again), kWholeBytes);
        });
}

}  // namespace
}  // namespace zode::test
