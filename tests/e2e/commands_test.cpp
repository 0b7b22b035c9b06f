#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "e2e/command_line.hpp"
#include "support/file_rules.hpp"
#include "support/game_folder.hpp"
#include "support/wine_prefix.hpp"

namespace zode::test {
namespace {

namespace fs = std::filesystem;

const std::string kCatalogLines =
    "marivento.corelib\t1.0.0\t1.27.0.1\tОбщая библиотека\n"
    "marivento.quickpanel\t1.2.0\t1.27.0.1,1.28.0.0\tБыстрая панель\n"
    "marivento.radio\t2.0.1\t1.27.0.1\tРадио\n"
    "marivento.trv_updates\t1.0.0\t1.27.0.1\tУведомления о выпусках\n";
const std::string kNotifierNote = "Вместе с модами устанавливается служебный мод проверки обновлений в ангаре.\n";
const std::string kVersionFolder = "mods/1.27.0.1/";

std::size_t package_bytes(std::initializer_list<const char*> ids) {
    std::size_t total = 0;
    for (const char* id : ids) total += demo_package(id).size();
    return total;
}

std::string package_file(const std::string& id, const std::string& version) {
    return kVersionFolder + id + "_" + version + ".mtmod";
}

bool has_refreshed(const fs::path& home) {
    fs::path data = home / ".local/share/marivento/Verdalio/data";
    if (!fs::is_directory(data)) return false;
    for (const auto& entry : fs::directory_iterator(data))
        if (entry.path().filename().string().starts_with("tuf-")) return true;
    return false;
}

TEST_F(CommandLine, DetectInAnEmptyHomeFindsNothing) { expect_success(zode({"detect"}), ""); }

TEST_F(CommandLine, InspectPrintsTheClientAsJson) {
    expect_success(zode(Args{"inspect"} + game_args()),
                   fmt::format("{{\n  \"root\": \"{}\",\n  \"version\": \"1.27.0.1\",\n  \"lesta_confirmed\": true,\n"
                               "  \"test_client\": false\n}}\n",
                               test::canonical(world.game).string()));
    auto missing = zode({"inspect", "--game", (tmp / "nowhere").string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_TRUE(missing.err.starts_with("Папка или файл игры не найдены: ")) << missing.err;
}

// Every command that works on one client needs it named when detection does
// not find exactly one; it fails before the repository is asked.
TEST_F(CommandLine, CommandsOnAClientNeedOneWhenNoneIsFound) {
    for (const char* command : {"inspect", "verify", "recover", "plan", "install", "remove"}) {
        SCOPED_TRACE(command);
        expect_failure(zode(Args{command, kDemoPanel} + repository_args()), "Укажите --game: найдено клиентов 0");
    }
    EXPECT_FALSE(has_refreshed(home));
}

TEST_F(CommandLine, DetectedClientsInAWinePrefix) {
    WinePrefixBuilder prefix(home / ".wine");
    fs::path first = make_game_folder(prefix.drive_c() / "Games/Мир танков", GameFolder{.version = kDemoGameVersion});
    const char* uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Мир танков";
    prefix.user_key(uninstall, {{"DisplayName", "Мир танков"}, {"InstallLocation", "C:\\Games\\Мир танков"}});
    prefix.write();
    std::string root = test::canonical(first).string();

    expect_success(zode({"detect"}), "1.27.0.1\tЛеста\t" + root + "\n");
    // The one client found is inspected again.
    auto inspected = zode({"inspect"});
    expect_success(inspected, fmt::format("{{\n  \"root\": \"{}\",\n  \"version\": \"1.27.0.1\",\n"
                                          "  \"lesta_confirmed\": true,\n  \"test_client\": false\n}}\n",
                                          root));
    expect_success(zode({"verify"}), "");

    // A second client: the user has to choose.
    fs::path second = make_game_folder(prefix.drive_c() / "Elsewhere/Tanki", GameFolder{.version = "1.28.0.0"});
    prefix.user_key(std::string(uninstall) + " 2", {{"DisplayName", "Мир танков"}, {"InstallLocation", "C:\\Elsewhere\\Tanki"}});
    prefix.write();
    auto detected = zode({"detect"});
    EXPECT_EQ(detected.exit_code, 0);
    EXPECT_NE(detected.out.find("1.28.0.0\tЛеста\t" + test::canonical(second).string() + "\n"), std::string::npos)
        << detected.out;
    expect_failure(zode({"inspect"}), "Укажите --game: найдено клиентов 2");
    expect_failure(zode(Args{"plan", kDemoPanel} + repository_args()), "Укажите --game: найдено клиентов 2");
}

TEST_F(CommandLine, ListShowsTheCatalogWithAndWithoutAGame) {
    expect_success(zode(Args{"list"} + repository_args()), kCatalogLines);
    expect_success(zode_on_game({"list"}), kCatalogLines);
}

TEST_F(CommandLine, ListInspectsTheGameFolderAfterTheRefresh) {
    auto listed = zode(Args{"list", "--game", (tmp / "nowhere").string()} + repository_args());
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_TRUE(listed.err.starts_with("Папка или файл игры не найдены")) << listed.err;
    EXPECT_TRUE(has_refreshed(home));
}

TEST_F(CommandLine, PlanWithoutModsRefreshesFirst) {
    Tree before = game_tree();
    expect_failure(zode_on_game({"plan"}), "Выберите хотя бы один мод");
    EXPECT_TRUE(has_refreshed(home));
    EXPECT_EQ(tree_difference(before, game_tree()), "");
}

TEST_F(CommandLine, PlanPrintsTheStepsAndChangesNothing) {
    Tree before = game_tree();
    expect_success(zode_on_game({"plan", kDemoPanel}),
                   kNotifierNote +
                       "Установить: Общая библиотека 1.0.0\n"
                       "Установить: Быстрая панель 1.2.0\n"
                       "Установить: Уведомления о выпусках 1.0.0\n" +
                       fmt::format("Загрузка: {} байт\n", package_bytes({kDemoLibrary, kDemoPanel, kDemoNotifier})));
    EXPECT_EQ(tree_difference(before, game_tree()), "");
}

TEST_F(CommandLine, TheServiceModIsNeverChosenByHand) {
    expect_failure(zode_on_game({"install", kDemoNotifier}),
                   "Служебный мод устанавливается и удаляется вместе с выбранными модами");
}

// The main job: install with a dependency and the notifier, check, remove one
// mod with its data, remove the rest.
TEST_F(CommandLine, InstallVerifyRemove) {
    Tree before = game_tree();
    expect_success(zode_on_game({"install", kDemoRadio, kDemoPanel}),
                   kNotifierNote +
                       "Установить: Общая библиотека 1.0.0\n"
                       "Установить: Быстрая панель 1.2.0\n"
                       "Установить: Радио 2.0.1\n"
                       "Установить: Уведомления о выпусках 1.0.0\n" +
                       fmt::format("Загрузка: {} байт\n",
                                   package_bytes({kDemoLibrary, kDemoPanel, kDemoRadio, kDemoNotifier})) +
                       "Готово. Управляемых модов: 4\n");
    for (auto [id, version] : {std::pair{kDemoLibrary, "1.0.0"}, {kDemoPanel, "1.2.0"}, {kDemoRadio, "2.0.1"},
                               {kDemoNotifier, "1.0.0"}})
        EXPECT_EQ(read_file(in_game(package_file(id, version))), demo_package(id)) << id;
    EXPECT_TRUE(fs::is_regular_file(in_game("mods/configs/marivento/verdalio/state.json")));
    // Installed from an address of the user's choice: the notifier gets no feed.
    EXPECT_EQ(read_file(in_game("mods/configs/marivento/verdalio/manual-observed.json")), "{}");
    EXPECT_FALSE(fs::exists(in_game("mods/configs/marivento/verdalio/source.json")));
    EXPECT_FALSE(fs::exists(in_game("mods/configs/marivento/verdalio/transaction")));

    const std::string all_sound =
        "marivento.corelib: исправен\n"
        "marivento.quickpanel: исправен\n"
        "marivento.radio: исправен\n"
        "marivento.trv_updates: исправен\n";
    expect_success(zode(Args{"verify"} + game_args()), all_sound);

    // Planning what is in place already plans nothing.
    expect_success(zode_on_game({"plan", kDemoPanel}), "Загрузка: 0 байт\n");

    // What the radio writes while the game runs, and a file of another mod.
    write_file(in_game("mods/configs/marivento/radio/playlists/бой.m3u"), "#EXTM3U\n");
    write_file(in_game("mods/configs/marivento/radio.json"), "{\"volume\": 70}");
    write_file(in_game("mods/configs/marivento/radiostation.json"), "{}");
    expect_success(zode_on_game({"remove", kDemoRadio, "--purge-data"}),
                   "Удалить полностью: Радио (настройки и данные будут удалены)\n"
                   "Данные: mods/configs/marivento/radio.json\n"
                   "Данные: mods/configs/marivento/radio/playlists\n"
                   "Загрузка: 0 байт\n"
                   "Готово. Управляемых модов: 3\n");
    EXPECT_FALSE(fs::exists(in_game(package_file(kDemoRadio, "2.0.1"))));
    EXPECT_FALSE(fs::exists(in_game("mods/configs/marivento/radio/playlists")));
    EXPECT_FALSE(fs::exists(in_game("mods/configs/marivento/radio.json")));
    EXPECT_TRUE(fs::exists(in_game("mods/configs/marivento/radiostation.json")));
    expect_success(zode(Args{"verify"} + game_args()),
                   "marivento.corelib: исправен\n"
                   "marivento.quickpanel: исправен\n"
                   "marivento.trv_updates: исправен\n");

    // The library is still needed.
    expect_failure(zode_on_game({"remove", kDemoLibrary}), "Нельзя удалить marivento.corelib: он нужен Быстрая панель");

    // The last user mods take the notifier with them.
    expect_success(zode_on_game({"remove", kDemoLibrary, kDemoPanel}),
                   "Удалить мод: Общая библиотека\n"
                   "Удалить мод: Быстрая панель\n"
                   "Удалить мод: Уведомления о выпусках\n"
                   "Загрузка: 0 байт\n"
                   "Готово. Управляемых модов: 0\n");
    expect_success(zode(Args{"verify"} + game_args()), "");
    for (const auto& [path, entry] : game_tree())
        if (path.ends_with(".mtmod")) ADD_FAILURE() << path << " is left";
}

TEST_F(CommandLine, VerifyTellsChangedAndMissingPackages) {
    ASSERT_EQ(zode_on_game({"install", kDemoPanel}).exit_code, 0);
    write_file(in_game(package_file(kDemoPanel, "1.2.0")), "changed");
    fs::remove(in_game(package_file(kDemoLibrary, "1.0.0")));
    expect_success(zode(Args{"verify"} + game_args()),
                   "marivento.corelib: файл отсутствует\n"
                   "marivento.quickpanel: файл изменён\n"
                   "marivento.trv_updates: исправен\n");
    // A changed package is never replaced.
    Tree before = game_tree();
    auto again = zode_on_game({"install", kDemoPanel});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.err, "Файл mods/1.27.0.1/marivento.quickpanel_1.2.0.mtmod изменён вне лаунчера. Сохраните его отдельно\n");
    EXPECT_EQ(tree_difference(before, game_tree()), "");
}

// A transaction cut short by a crash: install finishes it first, plan does not
// touch it, recover clears it.
TEST_F(CommandLine, LeftoverTransaction) {
    const std::string staged = "mods/configs/marivento/verdalio/transaction/new-0";
    write_file(in_game(staged), "half written");
    Tree before = game_tree();

    expect_failure(zode_on_game({"plan", kDemoPanel}), "Осталась незавершённая установка. Сначала выполните восстановление");
    EXPECT_EQ(tree_difference(before, game_tree()), "");

    expect_success(zode(Args{"recover"} + game_args()), "Восстановление завершено\n");
    EXPECT_FALSE(fs::exists(in_game("mods/configs/marivento/verdalio/transaction")));
    expect_success(zode(Args{"recover"} + game_args()), "Восстановление завершено\n");

    write_file(in_game(staged), "half written");
    auto installed = zode_on_game({"install", kDemoPanel});
    EXPECT_EQ(installed.exit_code, 0) << installed.err;
    EXPECT_TRUE(installed.out.ends_with("Готово. Управляемых модов: 3\n")) << installed.out;
    EXPECT_FALSE(fs::exists(in_game("mods/configs/marivento/verdalio/transaction")));
}

// The plan is printed before the downloads; a package that fails its check
// stops the command with the folder as it was.
TEST_F(CommandLine, AFailedDownloadChangesNothing) {
    CatalogRepoBuilder repo(tmp / "bad");
    add_demo_mods(repo);
    repo.publish();
    // The signed package replaced on the server by other bytes of the same size.
    fs::path target = repo.tuf.dir / "targets" / "x";
    for (const auto& entry : fs::recursive_directory_iterator(repo.tuf.dir / "targets"))
        if (entry.path().filename() == "marivento.radio_2.0.1.mtmod") target = entry.path();
    std::string bytes = read_file(target);
    bytes.back() ^= 1;
    write_file(target, bytes);

    Tree before = game_tree();
    auto run = zode(Args{"install", kDemoRadio, "--repository", repo.url(), "--trust-root",
                         repo.write_trusted_root().string()} +
                    game_args());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, kNotifierNote + "Установить: Радио 2.0.1\nУстановить: Уведомления о выпусках 1.0.0\n" +
                           fmt::format("Загрузка: {} байт\n", package_bytes({kDemoRadio, kDemoNotifier})));
    EXPECT_NE(run.err, "");
    EXPECT_EQ(tree_difference(before, game_tree()), "");
}

// A folder without the publisher's markers: planning is free, changing it
// needs the user's confirmation.
TEST_F(CommandLine, AnUnmarkedClientNeedsConfirmation) {
    fs::remove_all(world.game);
    make_game_folder(world.game, unmarked_game_folder());
    Tree before = game_tree();
    auto planned = zode_on_game({"plan", kDemoPanel});
    EXPECT_EQ(planned.exit_code, 0) << planned.err;
    auto refused = zode_on_game({"install", kDemoPanel});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, planned.out);
    EXPECT_NE(refused.err, "");
    EXPECT_EQ(tree_difference(before, game_tree()), "");

    auto confirmed = zode_on_game({"install", kDemoPanel, "--confirm-lesta"});
    EXPECT_EQ(confirmed.exit_code, 0) << confirmed.err;
    EXPECT_EQ(confirmed.out, planned.out + "Готово. Управляемых модов: 3\n");
}

TEST_F(CommandLine, SelfUpdateWithoutANewerRelease) {
    expect_failure(zode(Args{"self-update"} + repository_args()), "Новых выпусков приложения нет");
}

}  // namespace
}  // namespace zode::test
