// Detection against this system's own registry, drives and profile
// variables: the test writes uninstall entries and maps a drive of its own,
// and takes them back at its end.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "core/hash.hpp"
#include "core/path_text.hpp"
#include "game/detect.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"
#include "support/game_folder.hpp"
#include "support/system_changes.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using platform::RegistryRoot;
using platform::RegistryView;
using test::make_game_folder;

constexpr const char* kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

SteadyNow still_clock() {
    return [] { return std::chrono::steady_clock::time_point{}; };
}

fs::path canonical_of(const fs::path& path) { return *platform::canonical_path(path); }

bool holds(const std::vector<GameClient>& clients, const fs::path& root) {
    return std::any_of(clients.begin(), clients.end(), [&](const GameClient& c) { return c.root == root; });
}

// Entries of tests running at the same time differ by their tag.
std::string unique_tag() { return "zode-test-" + hex_lower(*platform::random_bytes(6)); }

TEST(SystemDetection, FindsClientsByEitherRegistryViewAndOnADriveFolder) {
    test::TempDir dir;
    const fs::path in_64 = make_game_folder(dir / path_from_utf8("view64/Мир танков"));
    const fs::path in_32 = make_game_folder(dir / "view32/Tanki");
    const fs::path other = make_game_folder(dir / "other/Tanki");
    const fs::path drive_folder = dir / "drive";
    make_game_folder(drive_folder / "Games/Mir_Tankov");
    const std::string tag = unique_tag();

    test::RegistryKeyWriter machine_64(RegistryRoot::LocalMachine, RegistryView::Bits64, kUninstall + tag + "-64",
                                       {{"DisplayName", "Мир Танков"}, {"InstallLocation", path_to_utf8(in_64)}});
    test::RegistryKeyWriter machine_32(RegistryRoot::LocalMachine, RegistryView::Bits32, kUninstall + tag + "-32",
                                       {{"DisplayName", "Lesta Game"}, {"InstallLocation", path_to_utf8(in_32)}});
    test::RegistryKeyWriter not_the_game(RegistryRoot::CurrentUser, RegistryView::Bits64, kUninstall + tag + "-other",
                                         {{"DisplayName", "Some Other Game"}, {"InstallLocation", path_to_utf8(other)}});
    test::MappedDrive drive(drive_folder);

    DetectionStart start;
    add_system_registry_candidates(start);
    EXPECT_TRUE(start.candidates.contains(in_64));
    EXPECT_TRUE(start.candidates.contains(in_32));
    EXPECT_FALSE(start.candidates.contains(other));

    const auto drives = system_drive_roots();
    EXPECT_NE(std::find(drives.begin(), drives.end(), drive.root()), drives.end()) << path_to_utf8(drive.root());
    add_drive_candidates(start, drives);
    EXPECT_TRUE(start.candidates.contains(drive.root() / "Games/Mir_Tankov"));

    const auto found = scan_for_clients(start, still_clock());
    EXPECT_TRUE(holds(found, canonical_of(in_64)));
    EXPECT_TRUE(holds(found, canonical_of(in_32)));
    // Named through the drive, or through the folder the drive leads to (as
    // the system resolves a substituted drive).
    EXPECT_TRUE(holds(found, canonical_of(drive.root() / "Games/Mir_Tankov")) ||
                holds(found, canonical_of(drive_folder / "Games/Mir_Tankov")));
    EXPECT_FALSE(holds(found, canonical_of(other)));
}

TEST(SystemDetection, LauncherFoldersComeFromTheProfileVariablesThatAreSet) {
    test::TempDir dir;
    const fs::path outside = make_game_folder(dir / "far/Tanki");
    test::write_file(dir / "roaming/Lesta/GameCenter/apps.xml",
                     "<apps><app installLocation=\"" + path_to_utf8(outside) + "\"/></apps>");
    ASSERT_TRUE(::SetEnvironmentVariableW(L"APPDATA", (dir / "roaming").c_str()));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"PROGRAMDATA", nullptr));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"LOCALAPPDATA", (dir / "local").c_str()));
    EXPECT_EQ(launcher_bases_from_environment(), (std::vector<fs::path>{dir / "roaming", dir / "local"}));

    DetectionStart start;
    add_launcher_candidates(start, launcher_bases_from_environment());
    const auto found = scan_for_clients(start, still_clock());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].root, canonical_of(outside));
}

}  // namespace
}  // namespace zode
