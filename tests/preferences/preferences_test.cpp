#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "preferences/preferences.hpp"
#include "support/disk_faults.hpp"
#include "support/file_rules.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

template <class T>
std::string error_of(const Result<T>& result) {
    return result ? std::string("ok") : result.error().full_text();
}
std::string error_of(const Status& status) { return status ? std::string("ok") : status.error().full_text(); }

TEST(PreferencesFile, ReadingLimitsAndPlaces) {
    TempDir dir;
    const std::string body = R"({"theme":"dark"})";
    auto exact = dir.write("exact.json", body + std::string(kMaxPreferencesBytes - body.size(), ' '));
    auto over = dir.write("over.json", body + std::string(kMaxPreferencesBytes + 1 - body.size(), ' '));
    fs::create_directory(dir / "folder.json");

    EXPECT_EQ(read_preferences(exact).value().theme, "dark");
    for (const char* name : {"over.json", "folder.json"})
        EXPECT_EQ(error_of(read_preferences(dir / name)), "Неверный файл настроек") << name;
    EXPECT_FALSE(read_preferences(dir / "missing.json"));
}

TEST(PreferencesFile, ReadForms) {
    struct Case {
        const char* text;
        std::string error;  // empty when it reads
        Preferences expected = {};
    };
    Preferences dark;
    dark.theme = "dark";
    Preferences full{.theme = "light",
                     .game = fs::path("/games/a"),
                     .lesta_confirmed = true,
                     .include_test = true,
                     .known_games = {"/games/a", "/games/b"},
                     .confirmed_games = {"/games/a"}};
    Preferences from_array;
    from_array.theme = "light";
    from_array.game = fs::path("/g");
    const std::vector<Case> cases = {
        {R"({"theme":"dark"})", "", dark},
        {R"({"theme":"dark","window":{"w":3},"extra":[1]})", "", dark},
        {R"({})", "", Preferences{}},
        {R"({"game":null})", "", Preferences{}},
        {R"({"theme":"light","game":"/games/a","lesta_confirmed":true,"include_test":true,)"
         R"("known_games":["/games/a","/games/b"],"confirmed_games":["/games/a"]})",
         "", full},
        {R"(["light","/g"])", "", from_array},
        {R"({"theme":"dark","theme":"light"})", "*"},
        {R"({"theme":"dark"} x)", "*"},
        {R"({"lesta_confirmed":"yes"})", "*"},
        {R"({"known_games":[1]})", "*"},
        {R"(["a","b","c","d","e","f","g"])", "*"},
    };
    for (const auto& c : cases) {
        auto read = parse_preferences(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(read) << c.text << ": " << read.error().full_text();
            EXPECT_EQ(*read, c.expected) << c.text;
        } else {
            EXPECT_FALSE(read) << c.text;
        }
    }
}

TEST(PreferencesFile, WrittenFormDropsUnknownKeys) {
    TempDir dir;
    fs::path file = dir.write("profile/preferences.json", R"({"theme":"dark","unknown":1})");
    Preferences p = read_preferences(file).value();
    p.known_games = {"/g/one"};
    ASSERT_TRUE(write_preferences(file, p));
    EXPECT_EQ(test::read_text(file),
              "{\n"
              "  \"theme\": \"dark\",\n"
              "  \"game\": null,\n"
              "  \"lesta_confirmed\": false,\n"
              "  \"include_test\": false,\n"
              "  \"known_games\": [\n"
              "    \"/g/one\"\n"
              "  ],\n"
              "  \"confirmed_games\": []\n"
              "}");
    EXPECT_EQ(read_preferences(file).value(), p);
}

TEST(PreferencesFile, WritingPlacesAndLimits) {
    TempDir dir;
    // A profile folder that does not exist yet is created.
    fs::path fresh = dir / "a" / "b" / "preferences.json";
    ASSERT_TRUE(write_preferences(fresh, Preferences{}));
    EXPECT_EQ(read_preferences(fresh).value(), Preferences{});

    fs::create_directory(dir / "folder.json");
    EXPECT_EQ(error_of(write_preferences(dir / "folder.json", Preferences{})), "Ссылка вместо настроек");
    EXPECT_EQ(error_of(write_preferences("preferences.json", Preferences{})), "Неверный путь настроек");

    Preferences huge;
    huge.theme = std::string(kMaxPreferencesBytes, 't');
    EXPECT_EQ(error_of(write_preferences(fresh, huge)), "Настройки слишком велики");
    EXPECT_EQ(read_preferences(fresh).value(), Preferences{});  // untouched

    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// Every flush, write and rename of a save failing in turn: the save reports the
// system's error, the file holds the old or the new settings, and no
// temporary file is left beside it.
TEST(PreferencesFile, AFailingDiskLeavesTheOldOrTheNewSettings) {
    TempDir dir;
    const fs::path file = dir / "profile" / "preferences.json";
    Preferences old_one, new_one;
    old_one.theme = "dark";
    new_one.theme = "light";
    new_one.include_test = true;
    test::sweep_disk_faults([&](test::DiskFault& fault) {
        fs::remove_all(dir / "profile");
        ASSERT_TRUE(write_preferences(file, old_one));
        Status saved;
        {
            auto on = fault.on();
            saved = write_preferences(file, new_one);
        }
        auto now = read_preferences(file);
        ASSERT_TRUE(now) << now.error().full_text();
        if (!fault.fired()) {
            ASSERT_TRUE(saved) << saved.error().full_text();
            EXPECT_EQ(*now, new_one);
        } else {
            ASSERT_FALSE(saved) << "reported success";
            EXPECT_THAT(saved.error().full_text(), testing::HasSubstr(fault.text()));
            EXPECT_TRUE(*now == old_one || *now == new_one);
        }
        for (const auto& entry : fs::directory_iterator(dir / "profile"))
            EXPECT_EQ(entry.path().filename(), "preferences.json");
    });
}

TEST(PreferencesFile, LoadFallsBackInOrder) {
    TempDir dir;
    auto broken = dir.write("broken.json", "{");
    auto dark = dir.write("dark.json", R"({"theme":"dark"})");
    auto light = dir.write("light.json", R"({"theme":"light"})");
    EXPECT_EQ(load_preferences(light, dark).theme, "light");
    EXPECT_EQ(load_preferences(broken, dark).theme, "dark");
    EXPECT_EQ(load_preferences(dir / "missing.json", dark).theme, "dark");
    EXPECT_EQ(load_preferences(broken, broken), default_preferences());
}

class RememberedGames : public ::testing::Test {
protected:
    TempDir dir;
    fs::path folder(const std::string& name) {
        fs::create_directories(dir / name);
        return test::canonical(dir / name);
    }
};

TEST_F(RememberedGames, AnotherSpellingMovesToTheFront) {
    Preferences p;
    fs::path a = folder("a"), b = folder("b");
    remember_known_game(p, a);
    remember_known_game(p, b);
    remember_known_game(p, dir / "b" / ".." / "a");
    EXPECT_EQ(p.known_games, (std::vector<fs::path>{a, b}));
    EXPECT_TRUE(p.confirmed_games.empty());

    remember_confirmed_game(p, dir.path() / "." / "b");
    EXPECT_EQ(p.known_games, (std::vector<fs::path>{b, a}));
    EXPECT_EQ(p.confirmed_games, (std::vector<fs::path>{b}));
}

TEST_F(RememberedGames, BoundedListsAndUnresolvableFolders) {
    Preferences p;
    for (int i = 0; i < 65; ++i) remember_confirmed_game(p, folder("g" + std::to_string(i)));
    ASSERT_EQ(p.known_games.size(), kMaxRememberedGames);
    ASSERT_EQ(p.confirmed_games.size(), kMaxRememberedGames);
    EXPECT_EQ(p.known_games.front(), folder("g64"));
    EXPECT_EQ(p.known_games.back(), folder("g1"));  // g0, the oldest, was dropped

    Preferences before = p;
    remember_confirmed_game(p, dir / "does-not-exist");
    EXPECT_EQ(p, before);

    Preferences stale;
    stale.known_games = {dir / "gone", "/no/such/folder"};
    remember_known_game(stale, folder("new"));
    EXPECT_EQ(stale.known_games, (std::vector<fs::path>{folder("new"), dir / "gone", "/no/such/folder"}));
    EXPECT_TRUE(is_other_game_folder(dir / "gone", folder("new")));
    EXPECT_FALSE(is_other_game_folder(dir / "new" / ".", folder("new")));
}

}  // namespace
}  // namespace zode
