// What only Linux builds here: links (Wine makes none), a name that is no
// UTF-8, and file URLs in this system's form.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/path_text.hpp"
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

// Letters beyond ASCII reach GStreamer as their UTF-8 bytes, escaped.
TEST_F(VideoCache, ThePlayerGetsLettersBeyondAsciiAsEscapedBytes) {
    const fs::path file = tmp / "files" / path_from_utf8("в и.mp4");
    write_file(file, kWholeBytes);
    auto url = player_source_url(VideoSource{VideoSource::File{file}});
    ASSERT_TRUE(url) << url.error().full_text();
    EXPECT_EQ(*url, "file://" + fs::canonical(tmp / "files").string() + "/%D0%B2%20%D0%B8.mp4");
}

}  // namespace
}  // namespace zode::test
