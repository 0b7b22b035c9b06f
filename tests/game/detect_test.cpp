#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "game/detect.hpp"
#include "platform/files.hpp"
#include "support/file_rules.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"
#include "support/wine_prefix.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;
using test::GameFolder;
using test::make_game_folder;
using test::TempDir;

// A clock that stands still: the deadline never passes.
SteadyNow still_clock() {
    return [] { return steady_clock::time_point{}; };
}

// A clock that jumps past the deadline after `calls` readings.
SteadyNow clock_running_out_after(int calls) {
    auto count = std::make_shared<int>(0);
    return [count, calls] {
        return steady_clock::time_point{} + std::chrono::seconds((*count)++ < calls ? 0 : 60);
    };
}

std::vector<fs::path> roots(const std::vector<GameClient>& clients) {
    std::vector<fs::path> out;
    for (const auto& c : clients) out.push_back(c.root);
    return out;
}

fs::path nested(const fs::path& base, int levels) {
    fs::path p = base;
    for (int i = 1; i <= levels; ++i) p /= "level" + std::to_string(i);
    return p;
}

TEST(Detection, NothingAnywhere) {
    TempDir dir;
    DetectionStart start;
    start.candidates = {dir / "missing", dir.path()};
    start.confirmed = {dir / "missing"};
    EXPECT_TRUE(scan_for_clients(start, still_clock()).empty());
    EXPECT_TRUE(scan_for_clients(DetectionStart{}, still_clock()).empty());
}

TEST(Detection, ScanBounds) {
    TempDir dir;
    fs::path eight = make_game_folder(nested(dir / "a", 7) / "Tanki");  // eight levels below: examined
    make_game_folder(nested(dir / "b", 8) / "Tanki");                     // nine levels below: never
    make_game_folder(dir / "c/Cache/Tanki");
    make_game_folder(dir / "c/node_modules/Tanki");
    make_game_folder(dir / "c/res/Tanki");
    // A link to a client: tests/game/posix/linux_fixtures_test.cpp.
    fs::path inside = make_game_folder(dir / "c/Games/Tanki");
    make_game_folder(inside / "win64/Inner");  // nobody looks inside a client

    DetectionStart start;
    start.candidates = {dir / "a", dir / "b", dir / "c"};
    EXPECT_EQ(roots(scan_for_clients(start, still_clock())), (std::vector<fs::path>{test::canonical(eight), test::canonical(inside)}));
}

TEST(Detection, StartsFromTheRootOfACandidateInsideAClient) {
    TempDir dir;
    fs::path root = make_game_folder(dir / "Tanki");
    DetectionStart start;
    start.candidates = {root / "win64/Tanki.exe"};
    EXPECT_EQ(roots(scan_for_clients(start, still_clock())), std::vector<fs::path>{test::canonical(root)});
}

TEST(Detection, MarkersConfirmationAndOrder) {
    TempDir dir;
    fs::path plain = make_game_folder(dir / "scan/b-plain", test::unmarked_game_folder());
    fs::path marked = make_game_folder(dir / "scan/c-marked");
    GameFolder test_spec;
    test_spec.extra_files["app_id.xml"] = "<a><app_id>wot_ct</app_id></a>";
    fs::path test_client = make_game_folder(dir / "scan/a-test", test_spec);
    fs::path confirmed = make_game_folder(dir / "other/confirmed", test::unmarked_game_folder());

    DetectionStart start;
    start.candidates = {dir / "scan"};
    auto found = scan_for_clients(start, still_clock());
    EXPECT_EQ(roots(found), (std::vector<fs::path>{test::canonical(marked), test::canonical(test_client)}));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_TRUE(found[1].test_client);

    // Confirmed folders come in with the confirmation set, once each.
    start.confirmed = {plain, marked, confirmed, dir / "gone", confirmed};
    found = scan_for_clients(start, still_clock());
    EXPECT_EQ(roots(found), (std::vector<fs::path>{test::canonical(confirmed), test::canonical(plain), test::canonical(marked),
                                                   test::canonical(test_client)}));
    for (const auto& client : found) EXPECT_TRUE(client.lesta_confirmed);
}

TEST(Detection, PreferencesGiveCandidatesAndConfirmations) {
    TempDir dir;
    fs::path known = make_game_folder(dir / "known", test::unmarked_game_folder());
    fs::path game = make_game_folder(dir / "game", test::unmarked_game_folder());
    fs::path confirmed = make_game_folder(dir / "confirmed", test::unmarked_game_folder());
    Preferences preferences;
    preferences.known_games = {known};
    preferences.confirmed_games = {confirmed};
    preferences.game = game;

    DetectionStart unconfirmed;
    add_preference_candidates(unconfirmed, preferences);
    EXPECT_EQ(unconfirmed.candidates, (std::set<fs::path>{known, game}));
    EXPECT_EQ(roots(scan_for_clients(unconfirmed, still_clock())), std::vector<fs::path>{test::canonical(confirmed)});

    preferences.lesta_confirmed = true;
    DetectionStart remembered;
    add_preference_candidates(remembered, preferences);
    EXPECT_EQ(roots(scan_for_clients(remembered, still_clock())),
              (std::vector<fs::path>{test::canonical(confirmed), test::canonical(game)}));
}

TEST(Detection, LauncherFilesLeadToInstallFolders) {
    TempDir dir;
    fs::path outside = make_game_folder(dir / "far/away/Tanki");
    make_game_folder(dir / "rel/Tanki");
    test::write_file(dir / "launcher/Lesta/preferences.XML",
                     "<p><game installLocation=\" \t&quot;" + outside.string() +
                         "&quot; \"/><x path=\"../../rel/Tanki\"/><path>rel/Tanki</path></p>");
    DetectionStart start;
    start.candidates = {dir / "launcher"};
    // Relative paths are counted, never followed.
    EXPECT_EQ(roots(scan_for_clients(start, still_clock())), std::vector<fs::path>{test::canonical(outside)});
}

TEST(Detection, InstallValuesAreBounded) {
    TempDir dir;
    fs::path outside = make_game_folder(dir / "far/Tanki");
    std::string many = "<p>";
    for (int i = 0; i < 128; ++i) many += "<path>not/absolute</path>";
    // The start folder's own file is read before the one a level below.
    test::write_file(dir / "launcher/a.xml", many + "</p>");
    test::write_file(dir / "launcher/sub/b.xml", test::launcher_xml({outside.string()}));
    DetectionStart start;
    start.candidates = {dir / "launcher"};
    EXPECT_TRUE(scan_for_clients(start, still_clock()).empty());
    test::write_file(dir / "launcher/a.xml", many.substr(0, many.size() - std::string("<path>not/absolute</path>").size()) + "</p>");
    EXPECT_EQ(roots(scan_for_clients(start, still_clock())), std::vector<fs::path>{test::canonical(outside)});
}

TEST(Detection, ConfigurationFilesAreBounded) {
    TempDir dir;
    fs::path outside = make_game_folder(dir / "far/Tanki");
    // 96 files fill the allowance; the 97th, wherever it is, is never read.
    for (int i = 0; i < 96; ++i) test::write_file(dir / "launcher" / ("f" + std::to_string(i) + ".wgc"), "<a/>");
    test::write_file(dir / "launcher/sub/z.lgc", test::launcher_xml({outside.string()}));
    DetectionStart start;
    start.candidates = {dir / "launcher"};
    EXPECT_TRUE(scan_for_clients(start, still_clock()).empty());
    fs::remove(dir / "launcher/f0.wgc");
    EXPECT_EQ(roots(scan_for_clients(start, still_clock())), std::vector<fs::path>{test::canonical(outside)});
}

TEST(Detection, TheClockRunningOutEndsTheScanButNotTheConfirmedFolders) {
    TempDir dir;
    fs::path scanned = make_game_folder(dir / "scan/Tanki");
    fs::path confirmed = make_game_folder(dir / "confirmed", test::unmarked_game_folder());
    DetectionStart start;
    start.candidates = {dir / "scan"};
    start.confirmed = {confirmed};
    // Only the deadline itself is read: no start folder is taken.
    EXPECT_EQ(roots(scan_for_clients(start, clock_running_out_after(1))), std::vector<fs::path>{test::canonical(confirmed)});
    // Enough readings for the start folder and one level, not for the next.
    EXPECT_EQ(roots(scan_for_clients(start, clock_running_out_after(4))), std::vector<fs::path>{test::canonical(confirmed)});
    EXPECT_EQ(roots(scan_for_clients(start, still_clock())),
              (std::vector<fs::path>{test::canonical(confirmed), test::canonical(scanned)}));
}

TEST(Detection, NetworkSharesAreNotEntered) {
    TempDir dir;
    make_game_folder(dir / "scan/share/Tanki");
    fs::path local = make_game_folder(dir / "scan/local/Tanki");
    DetectionStart start;
    start.mounts = platform::MountTable::parse("server:/x " + (dir / "scan/share").string() + " nfs4 rw 0 0\n" +
                                               "host: " + (dir / "drive").string() + " fuse.sshfs rw 0 0\n");
    start.candidates = {dir / "scan"};
    EXPECT_EQ(roots(scan_for_clients(start, still_clock())), std::vector<fs::path>{test::canonical(local)});
    add_drive_candidates(start, {dir / "drive"});
    EXPECT_EQ(start.candidates, std::set<fs::path>{dir / "scan"});
}

TEST(Detection, FixedAndLauncherFolders) {
    TempDir dir;
    fs::create_directories(dir / "drive/games/tanki");
    DetectionStart start;
    add_drive_candidates(start, {dir / "drive"});
    add_launcher_candidates(start, {dir / "roaming"});
    EXPECT_EQ(start.candidates.size(), 14u + 5u);
    // Found as Windows would, whatever the case of its name on the disk.
    const auto lower = platform::canonical_path(dir / "drive/games/tanki");
    ASSERT_TRUE(lower);
    EXPECT_TRUE(std::any_of(start.candidates.begin(), start.candidates.end(), [&](const fs::path& c) {
        auto resolved = platform::canonical_path(c);
        return resolved && *resolved == *lower;
    }));
    EXPECT_TRUE(start.candidates.count(dir / "drive/Program Files (x86)/Lesta"));
    EXPECT_TRUE(start.candidates.count(dir / "roaming/Lesta Game Center"));
    EXPECT_TRUE(start.candidates.count(dir / "roaming/Wargaming.net/GameCenter"));
}

}  // namespace
}  // namespace zode
