// The file layer's durable writers under every crash the disk recorder can
// show: the reader finds the old file or the new one, whole, and once the
// writer returned, the new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/files.hpp"
#include "support/file_rules.hpp"
#include "support/power_cut_sweep.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

const std::string kOldBytes = "old settings, long enough to be cut short";
const std::string kNewBytes = "new settings";

// What a reader finds at `path`: "none", "old", "new", or what else is there.
std::string found_at(const fs::path& path) {
    if (!fs::exists(fs::symlink_status(path))) return "none";
    std::string bytes = test::read_file(path);
    if (bytes.empty()) return "empty";
    if (bytes == kOldBytes) return "old";
    if (bytes == kNewBytes) return "new";
    return "other: \"" + bytes + "\"";
}

struct DurableWrite {
    const char* what;
    bool needs_link_fallback;
    void (*before)(const fs::path& dir);
    Status (*write)(const fs::path& dir);
    // What the reader finds, as a word, on a disk.
    std::string (*found)(const fs::path& dir);
    std::set<std::string> possible;  // on any disk
    std::set<std::string> promised;  // once the writer returned
};

const DurableWrite kWrites[] = {
    {"a replace over an old file", false, [](const fs::path& dir) { test::write_file(dir / "settings.json", kOldBytes); },
     [](const fs::path& dir) { return platform::replace_file_atomically(dir / "settings.json", kNewBytes, "settings.tmp"); },
     [](const fs::path& dir) { return found_at(dir / "settings.json"); }, {"old", "new"}, {"new"}},
    {"a replace where there was none", false, [](const fs::path&) {},
     [](const fs::path& dir) { return platform::replace_file_atomically(dir / "settings.json", kNewBytes, "settings.tmp"); },
     [](const fs::path& dir) { return found_at(dir / "settings.json"); }, {"none", "new"}, {"new"}},
    // The folder flush is the caller's, as a block store or a journal makes it;
    // a crash between the creation and the write leaves the file empty.
    {"a new file, then its folder flushed", false, [](const fs::path&) {},
     [](const fs::path& dir) -> Status {
         ZODE_TRY(platform::write_new_file_synced(dir / "block", kNewBytes));
         return platform::sync_directory(dir);
     },
     [](const fs::path& dir) { return found_at(dir / "block"); }, {"none", "empty", "new"}, {"new"}},
    // Without RENAME_NOREPLACE a move is a link, a flush and an unlink: a cut
    // may leave both names, never neither.
    {"a move that must not replace, by a link", true, [](const fs::path& dir) {
         test::write_file(dir / "from", kNewBytes);
         fs::create_directory(dir / "sub");
     },
     [](const fs::path& dir) { return platform::rename_no_replace(dir / "from", dir / "sub" / "to"); },
     [](const fs::path& dir) { return "from " + found_at(dir / "from") + ", to " + found_at(dir / "sub" / "to"); },
     {"from new, to none", "from new, to new", "from none, to new"},
     {"from new, to new", "from none, to new"}},
};

TEST(DurableWrites, EveryCrashLeavesTheOldFileOrTheNewOneAndAReturnedWriteLasts) {
    for (const DurableWrite& c : kWrites) {
        if (c.needs_link_fallback && !test::no_replace_move_can_fall_back_to_a_link()) continue;
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        c.before(dir.path());
        Status written;
        test::sweep_power_cuts(
            c.what, dir.path(),
            [&] {
                written = c.write(dir.path());
                return written.has_value();
            },
            [&](const test::PowerCut& cut) {
                std::string found = c.found(dir.path());
                EXPECT_TRUE(c.possible.contains(found)) << found;
                if (cut.reported) {
                    EXPECT_TRUE(c.promised.contains(found)) << found;
                }
            },
            {.refuse_no_replace = c.needs_link_fallback});
        ASSERT_TRUE(written) << written.error().full_text();
    }
}

}  // namespace
}  // namespace zode
