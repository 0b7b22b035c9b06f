#include <gtest/gtest.h>

#include <algorithm>

#include "platform/wine_prefix.hpp"
#include "support/temp_dir.hpp"
#include "support/wine_prefix.hpp"

namespace zode::platform {
namespace {

namespace fs = std::filesystem;

TEST(WinePrefix, MapsWindowsPathsThroughDosdevices) {
    test::TempDir dir;
    test::WinePrefixBuilder builder(dir / "pfx");
    fs::create_directories(builder.drive_c() / "Games/Мир Танков");
    fs::create_directories(dir / "data/Games");
    builder.drive('D', dir / "data").write();
    fs::path pfx = builder.root();
    using namespace std::string_view_literals;
    struct Case {
        std::string_view windows;
        std::optional<fs::path> unix_path;
    } cases[] = {
        {"C:\\GAMES\\мир танков", pfx / "dosdevices/c:/Games/Мир Танков"},  // Cyrillic folds too
        {"c:\\games\\Мир Танков\\", pfx / "dosdevices/c:/Games/Мир Танков"},
        {"\\\\?\\C:\\Games\\.\\x\\..\\Мир Танков", pfx / "dosdevices/c:/Games/Мир Танков"},
        {"C:/Games", pfx / "dosdevices/c:/Games"},
        {"C:\\", pfx / "dosdevices/c:"},
        {"d:\\games", pfx / "dosdevices/D:/Games"},
        {"\\\\server\\share\\Tanki", std::nullopt},
        {"\\\\?\\UNC\\server\\share", std::nullopt},
        {"C:Games", std::nullopt},
        {"Games\\Tanki", std::nullopt},
        {"", std::nullopt},
        // A Windows name ends at its first NUL; one inside names nothing.
        {"C:\\Games\0\0\\x"sv, std::nullopt},
        {"C:\\Games\0"sv, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(wine_to_unix(pfx, c.windows), c.unix_path) << c.windows;
}

TEST(WinePrefix, DrivesOfFixedAndRemovableTypes) {
    test::TempDir dir;
    test::WinePrefixBuilder builder(dir / "pfx");
    builder.drive('d', dir.path()).drive('e', dir.path()).drive('f', dir.path()).drive('z', "/");
    builder.machine_key("Software\\Wine\\Drives", {{"d:", "cdrom"}, {"e:", "floppy"}, {"F:", "network"}});
    builder.write();
    fs::create_directories(builder.root() / "dosdevices/unc");
    test::write_file(builder.root() / "dosdevices/x:", "not a drive");
    // Drive types are kept whatever else the registry reader is asked to keep.
    auto drives = wine_drive_roots(open_wine_prefix(builder.root(), {"Software\\Other"}), MountTable{});
    fs::path dosdevices = builder.root() / "dosdevices";
    EXPECT_EQ(drives, (std::vector<fs::path>{dosdevices / "c:", dosdevices / "e:", dosdevices / "z:"}));
}

TEST(WinePrefix, KnownFoldersOfEveryUser) {
    test::TempDir dir;
    test::WinePrefixBuilder builder(dir / "pfx", true, "alice");
    fs::create_directories(builder.drive_c() / "users/Public");
    auto folders = wine_known_folders(builder.root());
    EXPECT_NE(std::find(folders.begin(), folders.end(), builder.app_data()), folders.end());
    EXPECT_NE(std::find(folders.begin(), folders.end(), builder.local_app_data()), folders.end());
    EXPECT_NE(std::find(folders.begin(), folders.end(), builder.drive_c() / "ProgramData"), folders.end());
}

TEST(WinePrefix, FindsPrefixesInTheUsualPlaces) {
    test::TempDir dir;
    fs::path home = dir / "home";
    test::WinePrefixBuilder(home / ".wine").write();
    test::WinePrefixBuilder(home / ".local/share/Steam/steamapps/compatdata/1407200/pfx").write();
    fs::create_directories(home / ".steam");
    fs::create_directory_symlink(home / ".local/share/Steam", home / ".steam/steam");
    test::WinePrefixBuilder(dir / "library/steamapps/compatdata/42/pfx").write();
    test::write_file(home / ".local/share/Steam/steamapps/libraryfolders.vdf",
                     "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + (dir / "library").string() + "\"\n\t}\n}\n");
    test::WinePrefixBuilder(dir / "lutris-pfx").write();
    test::write_file(home / ".config/lutris/games/lesta-1.yml", "game:\n  prefix: " + (dir / "lutris-pfx").string() + "\n");
    test::WinePrefixBuilder(home / "Games/lesta-game-center").write();
    fs::create_directories(home / "Games/not-a-prefix");
    test::WinePrefixBuilder(dir / "env-pfx").write();

    auto prefixes = find_wine_prefixes(PrefixSearch{home, dir / "env-pfx"}, MountTable{});
    auto canonical = [](const fs::path& p) { return fs::canonical(p); };
    EXPECT_EQ(prefixes, (std::vector<fs::path>{
                            canonical(dir / "env-pfx"),
                            canonical(home / ".wine"),
                            canonical(home / ".local/share/Steam/steamapps/compatdata/1407200/pfx"),
                            canonical(dir / "library/steamapps/compatdata/42/pfx"),
                            canonical(dir / "lutris-pfx"),
                            canonical(home / "Games/lesta-game-center"),
                        }));
    EXPECT_TRUE(find_wine_prefixes(PrefixSearch{}, MountTable{}).empty());
}

}  // namespace
}  // namespace zode::platform
