// The window's jobs while a process named like the game client runs.

#include <gtest/gtest.h>
#include <signal.h>

#include "gui/model/jobs.hpp"
#include "install/transaction.hpp"
#include "support/child_process.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_snapshot.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

TEST(WindowJobsWhileTheGameRuns, NeitherRecoveryNorApplyTouchTheFolder) {
    test::TempDir dir;
    const fs::path root = test::make_game_folder(dir / "game");
    test::write_file(root / kTransactionDir / "new-0", "staged");
    auto client = inspect_client(root);
    ASSERT_TRUE(client) << client.error().full_text();
    Plan plan;
    plan.steps.push_back(PlanStep{PlanStep::Remove{"marivento.radio"}});
    const auto before = test::snapshot_tree(root);

    fs::path game = dir / "bin" / "tanki.exe";
    fs::create_directories(game.parent_path());
    fs::copy_file("/bin/sleep", game);
    test::ChildProcess running(game.string(), {"60"});
    running.wait_until_named("tanki.exe");

    gui::JobServices services;
    auto opened = std::get<gui::GameOpened>(gui::run_job(gui::job::OpenGame{root}, services));
    auto applied = std::get<gui::ApplyFinished>(gui::run_job(gui::job::ApplyPlan{*client, plan}, services));
    ::kill(running.pid(), SIGKILL);
    running.wait();

    ASSERT_FALSE(opened.result);
    EXPECT_EQ(opened.result.error(), "Сначала закройте игру: tanki.exe");
    ASSERT_FALSE(applied.result);
    EXPECT_EQ(applied.result.error(), "Сначала закройте игру: tanki.exe");
    EXPECT_EQ(test::tree_difference(before, test::snapshot_tree(root)), "");
}

}  // namespace
}  // namespace zode
