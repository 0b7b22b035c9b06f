#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/screenshot.hpp"
#include "support/temp_dir.hpp"

namespace zode::platform {
namespace {

Screenshot small_picture() {
    Screenshot picture{.width = 4, .height = 2};
    picture.rgba.assign(4 * 2 * 4, 128);
    return picture;
}

// Only PNG, JPEG and BMP are written; any other extension, or a path that
// cannot be created, is an error and leaves nothing behind.
TEST(WriteScreenshot, RefusesOtherFormatsAndFailedWrites) {
    test::TempDir dir;
    ::mkdir((dir / "locked").c_str(), 0500);
    struct Case {
        const char* what;
        std::filesystem::path path;
    } cases[] = {
        {"a GIF", dir / "shot.gif"},
        {"no extension", dir / "shot"},
        {"a missing folder", dir / "missing" / "shot.png"},
        {"a folder in the way", dir.path() / "locked.png"},
    };
    std::filesystem::create_directory(dir / "locked.png");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto written = write_screenshot(c.path, small_picture());
        EXPECT_FALSE(written);
        if (!written) {
            EXPECT_FALSE(written.error().full_text().empty());
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "shot.gif"));
    if (::geteuid() != 0) {
        EXPECT_FALSE(write_screenshot(dir / "locked" / "shot.png", small_picture()));
    }
}

// A longer file replaces a shorter one completely: the file is truncated.
TEST(WriteScreenshot, ReplacesAnEarlierFile) {
    test::TempDir dir;
    auto path = dir.write("shot.bmp", std::string(100000, 'x'));
    ASSERT_TRUE(write_screenshot(path, small_picture()));
    auto bytes = test::read_file(path);
    EXPECT_LT(bytes.size(), 1000u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
}

TEST(WriteScreenshot, RefusesAPictureWhoseSizeDoesNotMatchItsPixels) {
    test::TempDir dir;
    Screenshot picture = small_picture();
    picture.rgba.pop_back();
    EXPECT_FALSE(write_screenshot(dir / "shot.png", picture));
}

}  // namespace
}  // namespace zode::platform
