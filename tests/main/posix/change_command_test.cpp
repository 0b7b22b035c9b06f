// A game folder whose "mods" is a link: every command that looks at the
// folder's transaction stops with the link's own error and changes nothing.

#include <filesystem>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "main/commands.hpp"
#include "support/catalog_repo.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_snapshot.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

TEST(ChangeCommandLinks, ALinkedModsFolderGivesTheLinksOwnError) {
    struct Case {
        const char* name;
        std::function<Status(const CommandInputs&, std::ostream&)> run;
    };
    const std::vector<Case> cases = {
        {"plan", [](const CommandInputs& in, std::ostream& out) { return run_change(ChangeCommand::Plan, in, out); }},
        {"install",
         [](const CommandInputs& in, std::ostream& out) { return run_change(ChangeCommand::Install, in, out); }},
        {"remove",
         [](const CommandInputs& in, std::ostream& out) { return run_change(ChangeCommand::Remove, in, out); }},
        {"recover", run_recover},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::CatalogRepoBuilder repo{dir.path()};
        repo.publish();
        const fs::path root = fs::canonical(test::make_game_folder(dir / "game"));
        // What the link leads to holds a leftover transaction the commands must not reach.
        const fs::path real = dir / "real-mods";
        test::write_file(real / "configs/marivento/verdalio/transaction/new-0", "staged");
        fs::create_directory_symlink(real, root / "mods");
        const test::Tree before = test::snapshot_tree(dir.path() / "game");
        const test::Tree real_before = test::snapshot_tree(real);

        CommandInputs in;
        in.repository_url = repo.url();
        in.trusted_root = repo.trusted_root;
        in.data_dir = dir / "data";
        in.game_dir = root;
        in.mod_ids = {"marivento.radio"};
        std::ostringstream out;
        auto done = c.run(in, out);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().full_text(), "Ссылка или точка перенаправления: " + (root / "mods").string());
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(test::tree_difference(before, test::snapshot_tree(dir.path() / "game")), "");
        EXPECT_EQ(test::tree_difference(real_before, test::snapshot_tree(real)), "");
    }
}

}  // namespace
}  // namespace zode
