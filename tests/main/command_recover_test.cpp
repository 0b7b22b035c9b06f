#include <gtest/gtest.h>

#include <sstream>

#include "install/transaction.hpp"
#include "main/commands.hpp"
#include "support/child_process.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

struct RecoverCase {
    const char* name;
    bool marked;        // the folder carries the publisher's markers
    bool confirm;       // --confirm-lesta
    bool held;          // another process holds launcher.lock
    std::string error;  // empty: success
};

TEST(CommandRecover, FinishesTheLeftoverOfTheGivenFolder) {
    for (auto& c : std::vector<RecoverCase>{
             {"marked", true, false, false, ""},
             {"confirmed by the user", false, true, false, ""},
             {"not confirmed", false, false, false, "Подтвердите, что выбран Мир танков Лесты"},
             {"locked elsewhere", true, false, true, "Эта папка уже изменяется другим экземпляром TRV Zode"},
         }) {
        test::TempDir dir;
        fs::path root = test::make_game_folder(dir / "game", c.marked ? test::GameFolder{} : test::unmarked_game_folder());
        fs::path staged = root / kTransactionDir / "new-0";
        test::write_file(staged, "staged");
        std::optional<test::ChildProcess> holder;
        if (c.held) {
            holder.emplace(test::ChildProcess::helper("hold_launcher_lock", {root.string()}));
            ASSERT_EQ(holder->read_line(), "locked");
        }
        CommandInputs in;
        in.game_dir = root;
        in.confirm_lesta = c.confirm;
        std::ostringstream out;
        auto done = run_recover(in, out);
        if (c.error.empty()) {
            ASSERT_TRUE(done) << c.name << ": " << done.error().full_text();
            EXPECT_EQ(out.str(), "Восстановление завершено\n");
            EXPECT_FALSE(fs::exists(root / kTransactionDir)) << c.name;
        } else {
            ASSERT_FALSE(done) << c.name;
            EXPECT_EQ(done.error().short_text(), c.error);
            EXPECT_EQ(out.str(), "");
            EXPECT_TRUE(fs::exists(staged)) << c.name;
        }
    }
}

}  // namespace
}  // namespace zode
