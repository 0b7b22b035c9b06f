// The window's jobs while the game runs: they change nothing.

#include <gtest/gtest.h>

#include "gui/model/jobs.hpp"
#include "install/transaction.hpp"
#include "support/game_folder.hpp"
#include "support/running_game.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_snapshot.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

TEST(WindowJobsWhileTheGameRuns, NeitherRecoveryNorApplyTouchTheFolder) {
    test::TempDir dir;
    const fs::path root = test::make_game_folder(dir / "game");
    test::write_file(root / kTransactionDir / "new-0", "staged");
    auto client = test::inspect_test_client(root);
    ASSERT_TRUE(client) << client.error().full_text();
    Plan plan;
    plan.steps.push_back(PlanStep{PlanStep::Remove{"marivento.radio"}});
    const auto before = test::snapshot_tree(root);

    gui::JobServices services;
    services.running_clients = test::listed_processes({"tanki.exe"}).list;
    auto opened = std::get<gui::GameOpened>(gui::run_job(gui::job::OpenGame{root}, services));
    auto applied = std::get<gui::ApplyFinished>(gui::run_job(gui::job::ApplyPlan{*client, plan}, services));

    ASSERT_FALSE(opened.result);
    EXPECT_EQ(opened.result.error(), "Сначала закройте игру: tanki.exe");
    ASSERT_FALSE(applied.result);
    EXPECT_EQ(applied.result.error(), "Сначала закройте игру: tanki.exe");
    EXPECT_EQ(test::tree_difference(before, test::snapshot_tree(root)), "");
}

}  // namespace
}  // namespace zode
