// The game started while a transaction runs: its re-check before the next
// move stops it and the folder is restored.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "game/client.hpp"
#include "install/transaction.hpp"
#include "platform/files.hpp"
#include "support/running_game.hpp"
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
    // The standard library knows no verbatim root ("\\?\C:\…").
    const fs::path root = platform::plain_path(client->root);
    auto before = test::snapshot_tree(root);
    auto plan = test::transaction_plan();

    std::atomic<bool> started = false;
    client->running.list = [&] { return started ? std::vector<std::string>{"tanki.exe"} : std::vector<std::string>{}; };
    auto tx = root / kTransactionDir;
    at_first_operation_where([&] { return fs::exists(fs::symlink_status(tx / "old-1")); }, [&] { started = true; });
    auto done = run_transaction(*client, plan.ops, plan.owners, false);
    arm_fault_at_operation(0);
    ASSERT_TRUE(started);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().full_text(), "Сначала закройте игру: tanki.exe");
    EXPECT_EQ(test::tree_difference(before, test::snapshot_tree(root)), "");
}

}  // namespace
}  // namespace zode
