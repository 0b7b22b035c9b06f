#include <gtest/gtest.h>

#include <sstream>

#include "core/path_text.hpp"
#include "main/choose_client.hpp"
#include "support/file_rules.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

TEST(ChooseClient, TheGameFolderOrTheOneDetectedClient) {
    test::TempDir dir;
    fs::path a = test::make_game_folder(dir / "a", test::unmarked_game_folder());
    fs::path b = test::make_game_folder(dir / "b");
    GameClient detected_a{test::canonical(a), "1.27.0.1", true, false};  // confirmed by the preferences
    GameClient detected_b{test::canonical(b), "1.27.0.1", true, false};
    auto never = []() -> std::vector<GameClient> {
        ADD_FAILURE() << "no detection with --game";
        return {};
    };

    CommandInputs in;
    for (auto [found, count] : {std::pair{std::vector<GameClient>{}, 0}, {{detected_a, detected_b}, 2}}) {
        auto chosen = choose_client(in, [&] { return found; });
        ASSERT_FALSE(chosen);
        EXPECT_EQ(chosen.error().short_text(), fmt::format("Укажите --game: найдено клиентов {}", count));
    }

    auto only = choose_client(in, [&] { return std::vector<GameClient>{detected_a}; });
    ASSERT_TRUE(only) << only.error().full_text();
    EXPECT_EQ(only->root, test::canonical(a));
    EXPECT_FALSE(only->lesta_confirmed);  // inspected again

    in.game_dir = b / "version.xml";
    auto given = choose_client(in, never);
    ASSERT_TRUE(given) << given.error().full_text();
    EXPECT_EQ(*given, detected_b);

    in.game_dir = dir / "missing";
    auto missing = choose_client(in, never);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().short_text(), "Папка или файл игры не найдены");
}

TEST(DetectCommand, OneLinePerClient) {
    std::ostringstream out;
    print_detected_clients(
        {{"/games/Tanki", "1.27.0.1", true, false}, {path_from_utf8("/games/Мир"), "1.28.0.0", false, true}}, out);
    EXPECT_EQ(out.str(), "1.27.0.1\tЛеста\t/games/Tanki\n1.28.0.0\tнужно подтверждение\t/games/Мир\n");
    std::ostringstream none;
    print_detected_clients({}, none);
    EXPECT_EQ(none.str(), "");
}

TEST(InspectCommand, PrintsTheClientAsJson) {
    test::TempDir dir;
    fs::path root = test::make_game_folder(dir / "Tanki");
    CommandInputs in;
    in.game_dir = root;
    std::ostringstream out;
    auto status = run_inspect(in, out);
    ASSERT_TRUE(status) << status.error().full_text();
    EXPECT_EQ(out.str(), *write_client_json(*inspect_client(root)) + "\n");
    EXPECT_NE(out.str().find("\"lesta_confirmed\": true"), std::string::npos);
}

}  // namespace
}  // namespace zode
