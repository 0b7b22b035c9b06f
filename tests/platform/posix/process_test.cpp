#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace zode::platform {
namespace {

using test::ChildProcess;
using test::TempDir;

TEST(ProcessRunning, AZombieCountsAsGone) {
    auto child = ChildProcess::helper("wait_input");
    ASSERT_EQ(child.read_line(), "ready");
    auto pid = static_cast<std::uint32_t>(child.pid());
    EXPECT_TRUE(process_running(pid));
    child.close_input();
    // Wait for the exit but leave the zombie in place.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(process_running(pid));
    child.wait();
    EXPECT_FALSE(process_running(pid));
}

TEST(SpawnDetached, NewSessionNullHandlesNoInheritedDescriptors) {
    TempDir dir;
    auto report = dir / "report.txt";
    // A descriptor without close-on-exec must not reach the child either.
    int leaky = ::dup(0);
    ASSERT_GE(leaky, 3);
    auto pid = spawn_detached(ZODE_TEST_HELPER, {"describe_start", report.string()});
    ::close(leaky);
    ASSERT_TRUE(pid) << pid.error().full_text();
    int status = 0;
    ASSERT_EQ(::waitpid(static_cast<pid_t>(*pid), &status, 0), static_cast<pid_t>(*pid));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(test::read_text(report),
              "fds=0,1,2\nstandard=/dev/null,/dev/null,/dev/null\nsession_leader=1\n");
}

}  // namespace
}  // namespace zode::platform
