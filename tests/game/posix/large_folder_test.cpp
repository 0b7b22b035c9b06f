// Folders of a few hundred thousand entries: cheap to make here, where an
// empty file costs one system call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "game/detect.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;
using test::make_game_folder;
using test::TempDir;

constexpr auto kDeadline = std::chrono::seconds(5);

// Long names: a listing of the whole folder costs what it would on a real disk.
void fill_with_empty_files(const fs::path& folder, int count) {
    const std::string stem(240, 'x');
    for (int i = 0; i < count; ++i) {
        int fd = ::open((folder / (stem + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << i;
        ::close(fd);
    }
}

// Every fixed and launcher folder is missing from the drive's root as
// written but one, and each is looked for in other letter cases there.
TEST(Detection, AHugeDriveFolderEndsWithinTheDeadline) {
    TempDir dir(TempDir::Where::Memory);
    const fs::path drive = dir / "drive";
    const fs::path client = make_game_folder(drive / "Tanki");
    fill_with_empty_files(drive, 300'000);

    const auto started = steady_clock::now();
    DetectionStart start;
    add_drive_candidates(start, {drive});
    add_launcher_candidates(start, {drive});
    const auto found = scan_for_clients(start, [] { return steady_clock::now(); });
    EXPECT_LT(steady_clock::now() - started, kDeadline);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].root, fs::canonical(client));

    // The huge folder as a start folder, on a clock fifty times as fast: the
    // scan's own lookups are bounded too.
    DetectionStart from_root;
    from_root.candidates = {drive};
    const auto origin = steady_clock::now();
    auto fast = [origin] { return origin + (steady_clock::now() - origin) * 50; };
    scan_for_clients(from_root, fast);
    EXPECT_LT(fast() - origin, 2 * kDeadline);
}

}  // namespace
}  // namespace zode
