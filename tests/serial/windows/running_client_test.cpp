// Runs alone: a program named like the client makes every re-check of any test
// running beside it refuse.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "core/path_text.hpp"
#include "game/recheck.hpp"
#include "platform/process.hpp"
#include "support/build_paths.hpp"
#include "support/game_folder.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

bool listed(std::uint32_t pid) {
    auto all = platform::list_processes();
    return std::any_of(all.begin(), all.end(), [&](const platform::ProcessInfo& p) { return p.pid == pid; });
}

// The names the scan gives the process `pid`; other clients may run beside
// this test.
std::vector<std::string> seen_as(std::uint32_t pid) {
    auto all = client_processes();
    auto it = std::find_if(all.begin(), all.end(), [&](const platform::ProcessInfo& p) { return p.pid == pid; });
    if (it == all.end()) return {};
    return client_process_names({*it});
}

TEST(RunningClients, TheSnapshotNamesTheProgramByItsFile) {
    test::TempDir dir;
    const fs::path root = test::make_game_folder(dir / "game");
    const GameClient client = *inspect_client(root);
    struct Case {
        const char* file;  // a copy of the test helper, waiting for its input to end
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"TANKI.EXE", {"tanki.exe"}},
        {"WorldOfTanks.exe", {"worldoftanks.exe"}},
        {"wot.exe.exe", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path program = dir / "bin" / c.file;
        fs::create_directories(program.parent_path());
        fs::copy_file(ZODE_TEST_HELPER, program);
        test::ChildProcess running(path_to_utf8(program), {"wait_input"});
        ASSERT_EQ(running.read_line(), "ready");
        ASSERT_TRUE(listed(running.pid()));
        EXPECT_EQ(seen_as(running.pid()), c.seen);
        auto checked = recheck_client(client, false);
        if (c.seen.empty()) {
            EXPECT_TRUE(checked || checked.error().short_text().find("wot.exe") == std::string::npos)
                << checked.error().full_text();
        } else {
            ASSERT_FALSE(checked);
            EXPECT_TRUE(checked.error().short_text().starts_with("Сначала закройте игру: ")) << checked.error().short_text();
            EXPECT_NE(checked.error().short_text().find(c.seen.front()), std::string::npos)
                << checked.error().short_text();
        }
    }
}

}  // namespace
}  // namespace zode
