// Detection of the clients that a Wine prefix in the home folder holds.

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "e2e/command_line.hpp"
#include "support/game_folder.hpp"
#include "support/wine_prefix.hpp"

namespace zode::test {
namespace {

namespace fs = std::filesystem;

TEST_F(CommandLine, DetectedClientsInAWinePrefix) {
    WinePrefixBuilder prefix(home / ".wine");
    fs::path first = make_game_folder(prefix.drive_c() / "Games/Мир танков", GameFolder{.version = kDemoGameVersion});
    const char* uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Мир танков";
    prefix.user_key(uninstall, {{"DisplayName", "Мир танков"}, {"InstallLocation", "C:\\Games\\Мир танков"}});
    prefix.write();
    std::string root = fs::canonical(first).string();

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
    EXPECT_NE(detected.out.find("1.28.0.0\tЛеста\t" + fs::canonical(second).string() + "\n"), std::string::npos)
        << detected.out;
    expect_failure(zode({"inspect"}), "Укажите --game: найдено клиентов 2");
    expect_failure(zode(Args{"plan", kDemoPanel} + repository_args()), "Укажите --game: найдено клиентов 2");
}

}  // namespace
}  // namespace zode::test
