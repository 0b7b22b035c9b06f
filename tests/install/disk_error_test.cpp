#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "game/client.hpp"
#include "install/apply.hpp"
#include "install/state.hpp"
#include "install/transaction.hpp"
#include "support/disk_faults.hpp"
#include "support/game_folder.hpp"
#include "support/state_writer.hpp"
#include "support/running_game.hpp"
#include "support/temp_dir.hpp"
#include "support/transaction_fixture.hpp"
#include "support/tree_snapshot.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

Status run_fixture(const fs::path& root) {
    auto client = ZODE_TRY(test::inspect_test_client(root));
    auto lock = ZODE_TRY(lock_launcher(client));
    auto plan = test::transaction_plan();
    return run_transaction(client, plan.ops, plan.owners, false);
}

void make_settings_game(const fs::path& root) {
    test::make_game_folder(root);
    test::write_state(root, test::state_document({}));
    test::write_file(root / kLauncherDir / "launcher.lock", "");
}

Status save_settings(const fs::path& root) {
    State wanted;
    wanted.notifications = true;
    wanted.seen = {{"marivento.radio", "1.0.0"}};
    return save_state_settings(ZODE_TRY(test::inspect_test_client(root)), wanted, false);
}

struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::function<Status(const fs::path&)> work;
};

// Every flush, write and rename of a change to a game folder failing in turn,
// as a failing disk makes them: the change reports the system's error, and the
// folder is as before, or (a failure after the commit) as after once the
// leftover is recovered; a failure in the clean-up after the commit is a
// success whose leftover recovery finishes.
TEST(DiskErrors, AFailedCallOfAGameFolderChangeIsReportedAndEndsBeforeOrAfter) {
    const Case cases[] = {
        {"the fixture transaction", [](const fs::path& root) { test::make_transaction_game(root); }, run_fixture},
        {"the settings in state.json", make_settings_game, save_settings},
    };
    test::TempDir dir(test::TempDir::Where::Memory);
    const fs::path root = dir / "game";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::Tree before, after;
        test::sweep_disk_faults([&](test::DiskFault& fault) {
            fs::remove_all(root);
            c.make(root);
            before = test::snapshot_tree(root);
            Status done;
            {
                auto on = fault.on();
                done = c.work(root);
            }
            if (!fault.fired()) {
                ASSERT_TRUE(done) << done.error().full_text();
                after = test::snapshot_tree(root);
                ASSERT_NE(before, after);
                return;
            }
            if (done) {
                // Only the clean-up after the commit marker may fail unreported:
                // the change is whole, and what is left of the transaction
                // folder is recovery's to finish.
                auto recovered = lock_and_recover(*test::inspect_test_client(root), false);
                ASSERT_TRUE(recovered) << recovered.error().full_text();
                EXPECT_EQ(test::tree_difference(after, test::snapshot_tree(root)), "") << "reported success";
                return;
            }
            EXPECT_THAT(done.error().full_text(), testing::HasSubstr(fault.text()));
            if (test::snapshot_tree(root) == before) return;
            auto recovered = lock_and_recover(*test::inspect_test_client(root), false);
            ASSERT_TRUE(recovered) << recovered.error().full_text();
            EXPECT_EQ(test::tree_difference(after, test::snapshot_tree(root)), "")
                << "neither before nor, once recovered, after";
        });
    }
}

}  // namespace
}  // namespace zode
