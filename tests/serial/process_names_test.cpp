#include <gtest/gtest.h>

#include <algorithm>

#include "platform/process.hpp"
#include "support/child_process.hpp"

// Runs alone (see game_started_test.cpp): the child is named like the client.
namespace zode::platform {
namespace {

using test::ChildProcess;

std::optional<ProcessInfo> find_process(std::uint32_t pid) {
    auto all = list_processes();
    auto it = std::find_if(all.begin(), all.end(), [&](const ProcessInfo& p) { return p.pid == pid; });
    if (it == all.end()) return std::nullopt;
    return *it;
}

TEST(ProcessList, NamesTheProgramThreeWays) {
    // Under Wine argv[0] is a Windows path.
    auto child = ChildProcess::helper("wait_input", {}, "C:\\Games\\Tanks\\WorldOfTanks.exe");
    ASSERT_EQ(child.read_line(), "ready");
    auto info = find_process(static_cast<std::uint32_t>(child.pid()));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "zode_test_helpe");  // the kernel keeps 15 bytes
    EXPECT_EQ(info->exe_name, "zode_test_helper");
    EXPECT_EQ(info->arg0_name, "WorldOfTanks.exe");

    auto unix_child = ChildProcess::helper("wait_input", {}, "/opt/game/Tanks.exe");
    ASSERT_EQ(unix_child.read_line(), "ready");
    EXPECT_EQ(find_process(static_cast<std::uint32_t>(unix_child.pid()))->arg0_name, "Tanks.exe");
}

}  // namespace
}  // namespace zode::platform
