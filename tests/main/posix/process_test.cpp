// The executable without arguments opens the window; here that needs an X server.

#include <gtest/gtest.h>

#include "support/build_paths.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

TEST(ProgramWindow, NoArgumentsWithoutADisplayFailWithGlfwsText) {
    test::TempDir dir;
    test::ProgramEnvironment environment{.home = dir / "home", .variables = {{"DISPLAY", std::nullopt}}};
    test::ProgramRun got = test::run_program(ZODE_EXECUTABLE, {}, environment);
    EXPECT_EQ(got.exit_code, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "X11: The DISPLAY environment variable is missing\n");
}

}  // namespace
}  // namespace zode
