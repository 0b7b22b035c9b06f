// Preferences written while folders were remembered in their plain form
// ("C:\Games\…") still name the same folders as their verbatim form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>

#include "core/json.hpp"
#include "core/path_text.hpp"
#include "preferences/preferences.hpp"
#include "support/file_rules.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

TEST(PlainRememberedFolders, NameTheSameFoldersAsTheirVerbatimForm) {
    test::TempDir dir;
    for (const char* name : {"a", "b"}) fs::create_directories(dir / name);
    const fs::path plain_a = fs::canonical(dir / "a"), plain_b = fs::canonical(dir / "b");
    std::wstring upper_a = plain_a.native();
    std::ranges::transform(upper_a, upper_a.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    const fs::path a = test::canonical(dir / "a");
    ASSERT_TRUE(a.native().starts_with(L"\\\\?\\")) << path_to_utf8(a);

    json::Ordered file = json::Ordered::object();
    file["game"] = path_to_utf8(plain_a);
    file["lesta_confirmed"] = true;
    file["known_games"] = json::Ordered::array({path_to_utf8(plain_a), path_to_utf8(plain_b), path_to_utf8(fs::path(upper_a))});
    file["confirmed_games"] = json::Ordered::array({path_to_utf8(plain_a)});
    const fs::path saved = dir.write("preferences.json", json::pretty(file));
    auto read = read_preferences(saved);
    ASSERT_TRUE(read) << read.error().full_text();
    Preferences p = *read;

    EXPECT_FALSE(is_other_game_folder(plain_a, a));
    EXPECT_FALSE(is_other_game_folder(fs::path(upper_a), a)) << "letter case";
    EXPECT_TRUE(is_other_game_folder(plain_b, a));
    remember_confirmed_game(p, dir / "a");
    EXPECT_EQ(p.known_games, (std::vector<fs::path>{a, plain_b})) << "the plain spellings were the same folder";
    EXPECT_EQ(p.confirmed_games, std::vector<fs::path>{a});

    ASSERT_TRUE(write_preferences(saved, p));
    auto again = read_preferences(saved);
    ASSERT_TRUE(again) << again.error().full_text();
    EXPECT_EQ(again->known_games, p.known_games);
    EXPECT_NE(test::read_text(saved).find(R"("\\\\?\\)"), std::string::npos) << "written in the verbatim form";
}

}  // namespace
}  // namespace zode
