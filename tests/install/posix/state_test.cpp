#include "install/state.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "game/client.hpp"
#include "support/package_builder.hpp"
#include "support/state_writer.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPosixGame = "1.2.3.4";

// What a game folder may hold that is neither a file nor a folder.
class InstallStateEntries : public ::testing::Test {
protected:
    test::TempDir tmp;
    fs::path root = tmp.path();
    fs::path version_folder = root / "mods" / std::string(kPosixGame);

    Result<State> load() { return load_install_state(GameClient{.root = root, .version = std::string(kPosixGame)}); }
};

TEST_F(InstallStateEntries, AFifoAsTheStateFileIsRefusedNeverWaitedOn) {
    fs::create_directories((root / test::kStateJsonPath).parent_path());
    // A reading open of a FIFO blocks until a writer appears, so the test would hang here if the
    // loader opened it as a plain file.
    ASSERT_EQ(mkfifo((root / test::kStateJsonPath).c_str(), 0600), 0);
    EXPECT_FALSE(load());
}

TEST_F(InstallStateEntries, LinkOnTheWayIsRefused) {
    fs::create_directories(tmp / "elsewhere" / "marivento" / "verdalio");
    fs::create_directories(root / "mods");
    // mods/configs becomes a link to a folder outside the root, and the load must stop at the link
    // and name it.
    fs::create_directory_symlink(tmp / "elsewhere", root / "mods" / "configs");
    const auto state = load();
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().short_text(), "Ссылка или точка перенаправления: " + (root / "mods" / "configs").string());
}

TEST_F(InstallStateEntries, AFifoOrALinkNamedLikeAPackageIsPassedOver) {
    test::write_file(version_folder / "notes.txt", "not a package at all");
    ASSERT_EQ(mkfifo((version_folder / "fifo.mtmod").c_str(), 0600), 0);
    // Neither the FIFO nor the link to notes.txt counts as a package, readable or not.
    fs::create_symlink(version_folder / "notes.txt", version_folder / "marivento.link.mtmod");
    const auto state = load();
    ASSERT_TRUE(state) << state.error().full_text();
    EXPECT_TRUE(state->unreadable_packages.empty());
    EXPECT_TRUE(state->installed.empty());
    EXPECT_TRUE(state->observed_packages.empty());
}

}  // namespace
}  // namespace zode
