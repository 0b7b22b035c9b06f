// Tests that change what the whole machine looks like (a running process named
// like the game client) run alone: any test re-checking a client at the same
// time would see that process too.

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <optional>

#include "game/client.hpp"
#include "install/transaction.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/transaction_fixture.hpp"
#include "support/tree_snapshot.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

using test::at_first_operation_where;

TEST(GameStarted, MidTransactionStopsAndRestores) {
    test::TempDir dir;
    test::make_transaction_game(dir / "game");
    auto client = inspect_client(dir / "game");
    ASSERT_TRUE(client) << client.error().full_text();
    auto before = test::snapshot_tree(client->root);
    auto plan = test::transaction_plan();

    fs::path game = dir / "bin" / "tanki.exe";
    fs::create_directories(game.parent_path());
    fs::copy_file("/bin/sleep", game);
    std::optional<test::ChildProcess> running;
    auto tx = client->root / kTransactionDir;
    at_first_operation_where([&] { return fs::exists(fs::symlink_status(tx / "old-1")); },
                             [&] {
                                 running.emplace(game.string(), std::vector<std::string>{"60"});
                                 running->wait_until_named("tanki.exe");
                             });
    auto done = run_transaction(*client, plan.ops, plan.owners, false);
    arm_fault_at_operation(0);
    ASSERT_TRUE(running);
    ::kill(running->pid(), SIGKILL);
    running->wait();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().full_text(), "Сначала закройте игру: tanki.exe");
    EXPECT_EQ(test::tree_difference(before, test::snapshot_tree(client->root)), "");
}

}  // namespace
}  // namespace zode
