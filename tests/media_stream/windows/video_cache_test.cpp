// What only Windows builds here: the file URL of a cached whole video, in the
// system's form.
// windows.h first.
#include "platform/windows/native.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>

#include "media_stream/video_cache_fixture.hpp"
#include "platform/windows/file_url.hpp"
#include "support/windows/long_folder.hpp"

namespace zode::test {
namespace {

namespace fs = std::filesystem;

// A player's profile under a Cyrillic name with spaces, and one whose cache
// lies past MAX_PATH: the URL keeps the drive's ":" and the letters, and the
// system reads it back as the cached copy.
TEST_F(VideoCache, ACachedVideoIsHandedOverInTheSystemsForm) {
    LongFolder long_folder;
    struct Case {
        const char* what;
        fs::path data;
    } cases[] = {
        {"a Cyrillic user folder with spaces", tmp / L"Users" / L"Иван Петров" / L"AppData" / L"Marivento Zode"},
        {"a cache past 260 characters", long_folder.plain() / L"Marivento Zode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = open_video_stream(repository, c.data, kWhole);
        ASSERT_TRUE(source.has_value()) << source.error().full_text();
        ASSERT_TRUE(std::holds_alternative<VideoSource::File>(source->where));
        auto url = player_source_url(*source);
        ASSERT_TRUE(url) << url.error().full_text();
        EXPECT_TRUE(url->starts_with("file:///")) << *url;
        EXPECT_EQ(url->find("%3A"), std::string::npos) << *url;
        EXPECT_TRUE(url->ends_with("/Marivento%20Zode/video/" + digest(kWholeBytes) + ".mp4")) << *url;
        const auto named = platform::win::system_path_of_url(platform::win::wide(*url));
        ASSERT_TRUE(named) << *url;
        auto read = platform::read_file_bounded(*named, kWholeBytes.size());
        ASSERT_TRUE(read) << read.error().error.full_text();
        EXPECT_EQ(*read, kWholeBytes);
    }
}

}  // namespace
}  // namespace zode::test
