#include <gtest/gtest.h>

#include "game/recheck.hpp"
#include "support/game_folder.hpp"
#include "support/running_game.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::GameFolder;
using test::TempDir;

std::vector<std::string> none() { return {}; }

TEST(RunningClients, NamesFromEverySourceOnceEach) {
    std::vector<platform::ProcessInfo> processes = {
        {1, "TANKI.EXE", "", ""},
        {2, "wine64-preload", "wine64-preload", "C:\\Games\\Tanki\\WorldOfTanks.exe"},
        {3, "bash", "bash", "\"/opt/Tanki.exe\""},
        {4, "tanki.exe", "tanki.exe", "tanki.exe"},
        {5, "wot.exe.bak", "notwot.exe", "'Z:\\MirTanks.exe'"},
        {6, "Tanki.exe2", "", ""},
        {7, "", "", ""},
    };
    EXPECT_EQ(client_process_names(processes),
              (std::vector<std::string>{"mirtanks.exe", "tanki.exe", "worldoftanks.exe"}));
    EXPECT_TRUE(client_process_names({}).empty());
}

TEST(RecheckClient, ChecksInOrder) {
    TempDir dir;
    fs::path root = test::make_game_folder(dir / "Tanki");
    GameClient client = *inspect_client(root);
    auto running = [] { return std::vector<std::string>{"tanki.exe", "wot.exe"}; };

    struct Case {
        const char* what;
        std::function<void()> change;  // to the folder
        GameClient client;
        bool confirmed;
        std::function<std::vector<std::string>()> running;
        const char* message;  // nullptr: success
    };
    GameClient unmarked_snapshot = client;
    unmarked_snapshot.lesta_confirmed = true;  // as detection would set it
    const std::vector<Case> cases = {
        {"unchanged", {}, client, false, none, nullptr},
        {"running game", {}, client, false, running, "Сначала закройте игру: tanki.exe, wot.exe"},
        {"version changed", [&] { test::write_file(root / "version.xml", "<v><version>1.28.0.0</version></v>"); },
         client, false, running, "Версия игры изменилась. Обновите сведения о клиенте"},
        {"became a test client",
         [&] {
             test::write_file(root / "version.xml", "<v><version>1.27.0.1</version></v>");
             test::write_file(root / "app_id.xml", "<a><app_id>wot_ct</app_id></a>");
         },
         client, false, running, "Тип клиента игры изменился. Обновите сведения о клиенте"},
        {"markers gone, not confirmed",
         [&] {
             fs::remove(root / "app_id.xml");
             fs::remove(root / "game_info.xml");
         },
         unmarked_snapshot, false, running, "Подтвердите, что выбран Мир танков Лесты"},
        {"markers gone, confirmed", {}, client, true, none, nullptr},
        {"confirmed, game running", {}, client, true, running, "Сначала закройте игру: tanki.exe, wot.exe"},
        {"folder gone", [&] { fs::remove(root / "version.xml"); }, client, true, none,
         "Выберите папку «Мир танков», содержащую version.xml, или файл EXE установленной игры"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.change) c.change();
        auto result = recheck_client_with(c.client, c.confirmed, c.running);
        if (!c.message) {
            EXPECT_TRUE(result) << result.error().full_text();
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().short_text(), c.message);
        }
    }
}

// A client re-checks against the list it carries, whatever runs on the machine;
// the list is no part of what the client is.
TEST(RecheckClient, AsksTheClientsOwnProcessList) {
    TempDir dir;
    const GameClient plain = *inspect_client(test::make_game_folder(dir / "Tanki"));
    struct Case {
        const char* what;
        std::vector<std::string> listed;
        const char* message;  // nullptr: success
    };
    const Case cases[] = {
        {"none listed, whatever else runs", {}, nullptr},
        {"one listed, though none may run here", {"wot.exe"}, "Сначала закройте игру: wot.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameClient client = plain;
        client.running = test::listed_processes(c.listed);
        EXPECT_EQ(client, plain);
        auto result = recheck_client(client, false);
        if (!c.message) {
            EXPECT_TRUE(result) << result.error().full_text();
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().short_text(), c.message);
        }
    }
}

}  // namespace
}  // namespace zode
