#include <gtest/gtest.h>

#include "media/image.hpp"
#include "support/build_paths.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

// The executable's preview in screenshot mode: the window opens, draws five
// frames, writes its picture and closes.
struct Preview {
    test::TempDir dir;

    test::ProgramRun run(const std::vector<std::string>& extra, std::optional<std::string> display) {
        std::vector<std::string> args = {"ui", "--preview"};
        args.insert(args.end(), extra.begin(), extra.end());
        test::ProgramEnvironment environment{.home = dir / "home", .variables = {{"DISPLAY", display}}};
        return test::run_program(ZODE_EXECUTABLE, args, environment);
    }
};

TEST(ScreenshotMode, WritesThePictureInEachFormatAndTheme) {
    const std::string& display = test::xvfb_display();
    ASSERT_FALSE(display.empty());
    const char* themes[] = {"dark", "light"};
    const char* names[] = {"shot.png", "shot.jpg", "SHOT.BMP"};
    for (const char* theme : themes) {
        for (const char* name : names) {
            SCOPED_TRACE(std::string(theme) + " " + name);
            Preview preview;
            const fs::path shot = preview.dir / name;
            auto got = preview.run({"--theme", theme, "--screenshot", shot.string()}, display);
            EXPECT_EQ(got.exit_code, 0) << got.err;
            EXPECT_EQ(got.err, "");
            std::string bytes = test::read_text(shot);
            ASSERT_FALSE(bytes.empty());
            auto picture = media::decode_image(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            ASSERT_TRUE(picture.has_value()) << picture.error().full_text();
            EXPECT_EQ(picture->width, 1440u);
            EXPECT_EQ(picture->height, 900u);
        }
    }
}

TEST(ScreenshotMode, FailuresEndWithCodeOne) {
    const std::string& display = test::xvfb_display();
    ASSERT_FALSE(display.empty());
    struct Case {
        const char* what;
        std::string file;  // below the test folder
        bool with_display;
        const char* error_part;
    } cases[] = {
        {"an unknown format", "shot.gif", true, ".gif"},
        {"a folder that does not exist", "missing/shot.png", true, ""},
        {"no display", "shot.png", false, "DISPLAY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Preview preview;
        const fs::path shot = preview.dir / c.file;
        auto got = preview.run({"--screenshot", shot.string()},
                               c.with_display ? std::optional<std::string>(display) : std::nullopt);
        EXPECT_EQ(got.exit_code, 1);
        EXPECT_EQ(got.out, "");
        EXPECT_NE(got.err, "");
        EXPECT_TRUE(got.err.ends_with("\n"));
        EXPECT_NE(got.err.find(c.error_part), std::string::npos) << got.err;
        EXPECT_FALSE(fs::exists(shot));
    }
}

}  // namespace
}  // namespace zode
