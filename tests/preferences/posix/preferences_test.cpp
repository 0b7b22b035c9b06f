#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "preferences/preferences.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(PreferencesFile, ALinkOrAFifoIsNoSettingsFile) {
    TempDir dir;
    auto real = dir.write("real.json", R"({"theme":"dark"})");
    fs::create_symlink(real, dir / "link.json");
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    for (const char* name : {"link.json", "fifo.json"}) {
        auto read = read_preferences(dir / name);
        ASSERT_FALSE(read) << name;
        EXPECT_EQ(read.error().full_text(), "Неверный файл настроек") << name;
    }
    auto written = write_preferences(dir / "link.json", Preferences{});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().full_text(), "Ссылка вместо настроек");
    EXPECT_EQ(test::read_text(real), R"({"theme":"dark"})");
}

TEST(RememberedGamesThroughLinks, ALinkToAKnownFolderIsThatFolder) {
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    const fs::path a = fs::canonical(dir / "a"), b = fs::canonical(dir / "b");
    Preferences p;
    remember_known_game(p, a);
    remember_known_game(p, b);
    fs::create_symlink(a, dir / "link-to-a");
    remember_known_game(p, dir / "b" / ".." / "link-to-a");
    EXPECT_EQ(p.known_games, (std::vector<fs::path>{a, b}));
}

}  // namespace
}  // namespace zode
