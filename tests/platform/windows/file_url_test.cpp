// The file: URLs the media engine is handed: the system's form, which keeps
// a drive's ":" and a profile's Cyrillic letters, and which the system reads
// back as the same file.
#include "platform/windows/file_url.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/path_text.hpp"
#include "platform/files.hpp"
#include "platform/windows/native.hpp"
#include "support/temp_dir.hpp"
#include "support/windows/long_folder.hpp"

namespace zode::platform::win {
namespace {

namespace fs = std::filesystem;

const std::wstring kVideo = L"\\video\\9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08.mp4";
const std::wstring kVideoUrl = L"/video/9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08.mp4";

std::wstring repeated(std::wstring_view text, int times) {
    std::wstring out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The canonical paths the cache gives (verbatim) and plain ones: each URL
// keeps the drive's ":" as it is, is what the system writes itself, and is
// read back by the system as the path it came from.
TEST(FileUrl, IsTheSystemsFormOfThePlainPath) {
    const std::wstring deep = repeated(L"\\очень длинная папка", 12);
    const std::wstring deep_url = repeated(L"/очень%20длинная%20папка", 12);
    struct Case {
        const char* what;
        std::wstring path;
        std::wstring url;
    } cases[] = {
        {"a drive path", L"\\\\?\\C:\\Users\\Public\\AppData\\Local\\Marivento" + kVideo,
         L"file:///C:/Users/Public/AppData/Local/Marivento" + kVideoUrl},
        {"a Cyrillic user folder with spaces", L"\\\\?\\C:\\Users\\Иван Петров\\AppData\\Local\\Marivento Zode" + kVideo,
         L"file:///C:/Users/Иван%20Петров/AppData/Local/Marivento%20Zode" + kVideoUrl},
        {"a path past 260 characters", L"\\\\?\\C:\\Users\\Иван Петров" + deep + kVideo,
         L"file:///C:/Users/Иван%20Петров" + deep_url + kVideoUrl},
        {"a UNC share", L"\\\\?\\UNC\\fileserver\\Общие видео" + kVideo,
         L"file://fileserver/Общие%20видео" + kVideoUrl},
        {"a plain drive path with a lower-case letter", L"d:\\Игры\\Мир танков" + kVideo,
         L"file:///d:/Игры/Мир%20танков" + kVideoUrl},
        {"a plain share", L"\\\\fileserver\\share" + kVideo, L"file://fileserver/share" + kVideoUrl},
        {"separators written as /", L"\\\\?\\C:\\Users/Иван Петров/video/a.mp4", L"file:///C:/Users/Иван%20Петров/video/a.mp4"},
        // What Windows allows in a name beyond letters: escaped where the system escapes it.
        {"every other unit a name may hold", L"C:\\ !#$%&'()+,-.;=@[]^_`{}~\u00A0\u00E9\u044F",
         L"file:///C:/%20!%23$%25%26'()+,-.;=@%5B%5D%5E_%60%7B%7D~%A0%E9\u044F"},
    };
    ASSERT_GT(cases[2].path.size(), 4u + MAX_PATH);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring plain = platform::plain_path(c.path).native();
        std::ranges::replace(plain, L'/', L'\\');
        EXPECT_EQ(file_url_of(c.path), narrow(c.url));
        EXPECT_EQ(narrow(c.url).find("%3A"), std::string::npos);
        EXPECT_EQ(system_path_of_url(c.url), plain);
        EXPECT_EQ(system_file_url(plain), c.url);
        EXPECT_EQ(written_file_url(plain), c.url) << "the form written here is the system's";
    }
}

// Files on the disk: the path the system reads from each URL opens the file
// the URL was made for.
TEST(FileUrl, NamesTheSameFileToTheSystem) {
    test::TempDir dir;
    test::LongFolder long_folder;
    const std::vector<fs::path> files = {
        dir / L"Иван Петров" / L"Marivento Zode" / L"video" / L"a b.mp4",
        long_folder.plain() / L"видео игрока.mp4",
    };
    for (const fs::path& file : files) {
        SCOPED_TRACE(narrow(file.native()));
        ASSERT_TRUE(platform::create_directories(file.parent_path()));
        ASSERT_TRUE(platform::write_new_file_synced(file, path_to_utf8(file.filename())));
        const auto canonical = platform::canonical_path(file);
        ASSERT_TRUE(canonical) << canonical.error().full_text();
        const auto url = file_url_of(*canonical);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->find("%3A"), std::string::npos) << *url;
        const auto named = system_path_of_url(wide(*url));
        ASSERT_TRUE(named) << *url;
        auto read = platform::read_file_bounded(*named, 100);
        ASSERT_TRUE(read) << read.error().error.full_text();
        EXPECT_EQ(*read, path_to_utf8(file.filename()));
    }
}

// What no file: URL names: nothing is handed over rather than another file.
TEST(FileUrl, NoneForWhatIsNoDriveOrShare) {
    struct Case {
        const char* what;
        std::wstring path;
    } cases[] = {
        {"a relative path", L"video\\a.mp4"},
        {"a path from the drive's current folder", L"C:video\\a.mp4"},
        {"a volume without a drive letter", L"\\\\?\\Volume{12345678-1234-1234-1234-123456789abc}\\video\\a.mp4"},
        {"a device", L"\\\\.\\pipe\\video"},
        {"a share without its name", L"\\\\fileserver"},
        {"an unpaired surrogate", std::wstring(L"C:\\video\\a") + wchar_t(0xD800) + L".mp4"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_url_of(c.path), std::nullopt) << c.what;
}

}  // namespace
}  // namespace zode::platform::win
