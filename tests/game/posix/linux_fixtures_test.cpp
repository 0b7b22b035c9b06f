// What only Linux can build here: symbolic links (Wine has none to make), names
// that are not UTF-8, and Wine prefixes read from their files.
#include <gtest/gtest.h>

#include "game/client.hpp"
#include "game/detect.hpp"
#include "game/executable/executable.hpp"
#include "support/game_folder.hpp"
#include "support/pe_file.hpp"
#include "support/temp_dir.hpp"
#include "support/wine_prefix.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::GameFolder;
using test::make_game_folder;
using test::TempDir;

SteadyNow fixture_clock() {
    return [] { return std::chrono::steady_clock::time_point{}; };
}

std::vector<fs::path> fixture_roots(const std::vector<GameClient>& clients) {
    std::vector<fs::path> out;
    for (const auto& c : clients) out.push_back(c.root);
    return out;
}

TEST(GameRoot, FollowsLinksToTheRoot) {
    TempDir dir;
    fs::path root = make_game_folder(dir / "Tanki");
    fs::rename(root / "version.xml", root / "Version.XML");
    fs::create_directory_symlink(root, dir / "link");
    auto found = find_game_root(dir / "link");
    ASSERT_TRUE(found) << found.error().full_text();
    EXPECT_EQ(*found, fs::canonical(root));
    auto client = inspect_client(dir / "link");
    ASSERT_TRUE(client) << client.error().full_text();
    EXPECT_EQ(client->root, fs::canonical(root));
}

TEST(InspectClient, APackageBehindALinkIsNoPackage) {
    TempDir dir;
    GameFolder spec;
    spec.packages = false;
    spec.extra_files["real.pkg"] = std::string("PK\x03\x04", 4);
    fs::path root = make_game_folder(dir / "Tanki", spec);
    fs::create_directories(root / "res/packages");
    fs::create_symlink(root / "real.pkg", root / "res/packages/gui.pkg");
    auto client = inspect_client(root);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().short_text(), "Не найдены архивы игровых ресурсов res/packages/*.pkg");
}

TEST(InspectClient, TheResourceFolderMayBeALink) {
    TempDir dir;
    GameFolder spec;
    spec.packages = false;
    spec.extra_files["RES/Packages/GUI.PKG"] = std::string("PK\x03\x04", 4);
    fs::path root = make_game_folder(dir / "Tanki", spec);
    // Packages on another disk.
    fs::rename(root / "RES/Packages", dir / "packages");
    fs::create_directory_symlink(dir / "packages", root / "RES/Packages");
    auto client = inspect_client(root);
    ASSERT_TRUE(client) << client.error().full_text();
}

TEST(LinksAreRefused, AsAnExeOrAnXmlFile) {
    TempDir dir;
    test::write_file(dir / "real.exe", test::build_pe(test::client_exe()));
    fs::create_symlink(dir / "real.exe", dir / "link.exe");
    auto link = check_client_exe(dir / "link.exe", false);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().short_text(), "EXE клиента должен быть обычным файлом");

    test::write_file(dir / "ok.xml", "<a/>");
    fs::create_symlink(dir / "ok.xml", dir / "link.xml");
    EXPECT_EQ(read_xml_bounded(dir / "link.xml").error().short_text(), "XML должен быть обычным файлом");
}

TEST(Detection, ALinkToAClientIsNotFollowed) {
    TempDir dir;
    fs::path elsewhere = make_game_folder(dir / "elsewhere/Tanki");
    fs::path inside = make_game_folder(dir / "c/Games/Tanki");
    fs::create_directory_symlink(elsewhere, dir / "c/linked");
    DetectionStart start;
    start.candidates = {dir / "c"};
    EXPECT_EQ(fixture_roots(scan_for_clients(start, fixture_clock())), std::vector<fs::path>{fs::canonical(inside)});
}

TEST(NamesNotUtf8, AreShownReplacedAndNeverWrittenAsJson) {
    EXPECT_EQ(display_path("/tmp/bad\xff"), "/tmp/bad\xef\xbf\xbd");
    EXPECT_FALSE(write_client_json(GameClient{"/games/\xff", "1.27.0.1", false, false}));
}

TEST(Detection, WinePrefixRegistryAndLauncherFiles) {
    TempDir dir;
    test::WinePrefixBuilder prefix(dir / "pfx");
    fs::path by_registry = make_game_folder(prefix.drive_c() / "Games/Мир танков");
    fs::path by_launcher = make_game_folder(prefix.drive_c() / "Elsewhere/Tanki");
    make_game_folder(prefix.drive_c() / "Other/Game");
    const char* uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    prefix.user_key(std::string(uninstall) + "\\Мир танков",
                    {{"DisplayName", "Мир Танков"}, {"InstallLocation", "C:\\games\\мир танков"}});
    prefix.machine_key(std::string("Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{X}"),
                       {{"DisplayName", "Some Other Game"}, {"InstallLocation", "C:\\Other\\Game"}});
    prefix.write();
    test::write_file(prefix.app_data() / "Lesta/GameCenter/apps.xml", test::launcher_xml({"C:\\Elsewhere\\Tanki"}));

    auto opened = platform::open_wine_prefix(prefix.root());
    DetectionStart start;
    add_registry_candidates(start, opened);
    EXPECT_EQ(start.candidates, std::set<fs::path>{prefix.root() / "dosdevices/c:/Games/Мир танков"});
    add_launcher_candidates(start, platform::wine_known_folders(prefix.root()));
    start.prefixes = {fs::canonical(prefix.root())};
    EXPECT_EQ(fixture_roots(scan_for_clients(start, fixture_clock())),
              (std::vector<fs::path>{fs::canonical(by_launcher), fs::canonical(by_registry)}));
}

}  // namespace
}  // namespace zode
