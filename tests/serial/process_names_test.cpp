#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "game/recheck.hpp"
#include "platform/process.hpp"
#include "support/child_process.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"

// Runs alone: a child named like the client makes every re-check of the
// machine's processes refuse, and only these tests look at the machine.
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

// The re-check reads a process's executable and first argument only when its
// kernel name could be the client's: these must still be seen, and refuse a
// client's change by default. Other clients may run beside this test (another
// suite's): only the child's own entry is compared.
TEST(RunningClients, SeesTheClientWhateverTheKernelCallsIt) {
    test::TempDir dir;
    const GameClient client = *inspect_client(test::make_game_folder(dir / "game"));
    struct Case {
        const char* program;  // the file run, a copy of sleep
        const char* arg0;     // empty: the program's path
        const char* seen;
    };
    const Case cases[] = {
        {"tanki.exe", "", "tanki.exe"},
        {"WorldOfTanks.exe", "", "worldoftanks.exe"},  // the kernel keeps "WorldOfTanks.ex"
        {"wine64-preloader", "C:\\Games\\MirTanks.exe", "mirtanks.exe"},  // Wine before it renames the process
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        auto program = dir / c.program;
        std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
        test::ChildProcess child(program.string(), {"60"}, c.arg0);
        std::optional<ProcessInfo> seen;
        for (int tries = 0; tries < 200 && !seen; ++tries) {
            auto all = client_processes();
            auto it = std::find_if(all.begin(), all.end(), [&](const ProcessInfo& p) { return p.pid == child.pid(); });
            if (it != all.end()) seen = *it;
            else ::usleep(10'000);  // until the child has run its program
        }
        auto names = running_clients();
        auto checked = recheck_client(client, false);
        ::kill(child.pid(), SIGKILL);
        child.wait();
        ASSERT_TRUE(seen);
        EXPECT_EQ(client_process_names({*seen}), std::vector<std::string>{c.seen});
        EXPECT_NE(std::find(names.begin(), names.end(), c.seen), names.end());
        ASSERT_FALSE(checked);
        EXPECT_TRUE(checked.error().short_text().starts_with("Сначала закройте игру: ")) << checked.error().short_text();
        EXPECT_NE(checked.error().short_text().find(c.seen), std::string::npos) << checked.error().short_text();
    }
}

}  // namespace
}  // namespace zode::platform
