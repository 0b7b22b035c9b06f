// Arguments as UTF-16 code units, as CreateProcessW passes them: an unpaired
// surrogate stops the start as bytes that are no UTF-8 stop it elsewhere; a
// folder named with U+FFFD in its place would be one the user never gave.

#include <gtest/gtest.h>

#include "main/launch_options.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"
#include "support/windows/wide_program_run.hpp"

namespace zode {
namespace {

struct WideCase {
    const char* name;
    std::vector<std::wstring> args;
    bool refused;
};

TEST(WideArguments, AnUnpairedSurrogateIsRefused) {
    test::TempDir dir;
    const std::wstring folder = (dir / "data").native();
    // --version prints and ends: a start that let the argument through would not refuse it.
    const std::vector<WideCase> cases = {
        {"high surrogate alone", {L"--cache", folder + L"\xD800x", L"--version"}, true},
        {"low surrogate alone", {L"--game", folder + L"\xDC00", L"--version"}, true},
        {"high surrogate last", {L"--trust-root", folder + L"\xDBFF", L"--version"}, true},
        {"pair in the wrong order", {L"--cache", folder + L"\xDC00\xD800", L"--version"}, true},
        {"surrogate in an unknown argument", {L"\xD83D"}, true},
        {"pair (U+1F600)", {L"--cache", folder + L"\xD83D\xDE00", L"--version"}, false},
        {"Cyrillic", {L"--game", folder + L"\x0418\x0433\x0440\x0430", L"--version"}, false},
    };
    const test::ProgramEnvironment environment{.home = dir / "home"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ProgramRun run = test::run_program_wide(ZODE_EXECUTABLE, c.args, environment);
        if (c.refused) {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "Аргумент командной строки не является текстом в UTF-8\n");
        } else {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(run.out, kVersionText);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "data"));
}

}  // namespace
}  // namespace zode
