#include <gtest/gtest.h>

#include <algorithm>

#include "core/path_text.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace zode::platform {
namespace {

using test::ChildProcess;
using test::TempDir;

std::optional<ProcessInfo> find_process(std::uint32_t pid) {
    auto all = list_processes();
    auto it = std::find_if(all.begin(), all.end(), [&](const ProcessInfo& p) { return p.pid == pid; });
    if (it == all.end()) return std::nullopt;
    return *it;
}

TEST(ProcessList, IncludesThisProcess) {
    auto self = find_process(process_id());
    ASSERT_TRUE(self);
    auto exe = executable_path();
    ASSERT_TRUE(exe);
    EXPECT_EQ(self->exe_name, path_to_utf8(exe->filename()));
}

TEST(ProcessRunning, WhileTheChildRuns) {
    EXPECT_TRUE(process_running(process_id()));
    EXPECT_FALSE(process_running(0));
    auto child = ChildProcess::helper("wait_input");
    ASSERT_EQ(child.read_line(), "ready");
    EXPECT_TRUE(process_running(child.pid()));
    EXPECT_EQ(child.exit_code(), 0);
    EXPECT_FALSE(process_running(child.pid()));
}

// Each argument reaches the program as it was given: on Windows through one
// command line, quoted by the rules the program's side reads it back with.
TEST(RunCaptured, ArgumentsArriveUnchanged) {
    const std::vector<std::string> cases = {
        "plain", "two words", "", "\"quoted\"", "a\"b", "tail\\", "tail space\\ ", "C:\\dir\\",
        "\\\\server\\share", "back\\\\\"slash", "tab\there", "Мир танков", "%PATH%", "a&b|c^d", "-x=1 -y"};
    std::vector<std::string> args{"echo_args"};
    args.insert(args.end(), cases.begin(), cases.end());
    auto run = run_captured(ZODE_TEST_HELPER, args, 1 << 16);
    ASSERT_TRUE(run) << run.error().full_text();
    EXPECT_EQ(run->exit_code, 0);
    std::string expected;
    for (const auto& arg : cases) expected += arg + "\n";
    EXPECT_EQ(run->out, expected);
    EXPECT_FALSE(run->out_cut);
}

TEST(SpawnDetached, MissingProgramIsAnError) {
    TempDir dir;
    auto pid = spawn_detached(dir / "missing", {});
    ASSERT_FALSE(pid);
    EXPECT_FALSE(pid.error().short_text().empty());
}

}  // namespace
}  // namespace zode::platform
