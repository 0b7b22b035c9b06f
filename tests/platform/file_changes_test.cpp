#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "support/disk_recorder.hpp"
#include "support/temp_dir.hpp"

namespace zode::platform {
namespace {

using test::read_text;
using test::TempDir;

// Rewriting a file in place (open_truncated) shows to the power-cut
// recorder as what it is: the same file emptied and written, its old content
// kept by a power cut until the new one is flushed.
TEST(OpenTruncated, AFileRewrittenInPlaceKeepsItsOldContentUntilFlushed) {
    for (bool flushed : {false, true}) {
        SCOPED_TRACE(flushed ? "flushed" : "not flushed");
        TempDir dir;
        dir.write("settings.json", "old content");
        test::DiskRecorder recorder(dir.path());
        {
            auto file = open_truncated(dir / "settings.json");
            ASSERT_TRUE(file) << file.error().full_text();
            ASSERT_TRUE(write_all(*file, "new"));
            if (flushed) {
                ASSERT_TRUE(sync_file(*file));
            }
        }
        recorder.stop();
        EXPECT_EQ(recorder.describe(0), "truncate settings.json");
        auto content_after = [&](test::CutMode mode) {
            recorder.disk(recorder.changes(), mode).write(dir / "image");
            return read_text(dir / "image" / "settings.json");
        };
        EXPECT_EQ(content_after(test::CutMode::Kill), "new");
        EXPECT_EQ(content_after(test::CutMode::Synced), flushed ? "new" : "old content");
    }
}

// "a=1 d/ d/x=2": the entries of a recorded tree with their contents.
std::string listing(const test::DiskImage& image) {
    std::string out;
    std::function<void(std::size_t, const std::string&)> walk = [&](std::size_t id, const std::string& prefix) {
        for (auto& [name, child] : image.nodes[id].entries) {
            const auto& node = image.nodes[child];
            out += (out.empty() ? "" : " ") + prefix + name + (node.kind == 'd' ? "/" : "=" + node.bytes);
            if (node.kind == 'd') walk(child, prefix + name + "/");
        }
    };
    walk(0, "");
    return out;
}

// A power cut may keep any one unflushed change, or two, without the others,
// but never a change without what it stands on.
TEST(PowerCuts, KeepUnflushedChangesOutOfOrderButNeverWithoutWhatTheyNeed) {
    auto ok = [](const Status& status) { ASSERT_TRUE(status) << status.error().full_text(); };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> before;
        std::function<void(const TempDir&)> changes;
        std::vector<std::string> states;  // the Synced one first, then in any order
    };
    const Case cases[] = {
        {"two new files in one folder, not flushed: each alone, both or neither",
         {{"old", "0"}},
         [&](const TempDir& dir) {
             ok(write_new_file_synced(dir / "a", "1"));
             ok(write_new_file_synced(dir / "b", "2"));
         },
         {"old=0", "a=1 old=0", "b=2 old=0", "a=1 b=2 old=0"}},
        {"a file in a new folder never shows without its folder",
         {{"old", "0"}},
         [&](const TempDir& dir) {
             ok(platform::create_directory(dir / "d"));
             ok(write_new_file_synced(dir / "d/x", "2"));
         },
         {"old=0", "d/ old=0", "d/ d/x=2 old=0"}},
        {"the later of two removals kept alone: the marker gone, the journal still there",
         {{"journal", "j"}, {"marker", "m"}},
         [&](const TempDir& dir) {
             ok(remove_entry(dir / "journal"));
             ok(remove_entry(dir / "marker"));
         },
         {"journal=j marker=m", "marker=m", "journal=j", ""}},
        {"a rename is one change and brings the file it moves; its unflushed content may stay behind",
         {{"old", "0"}},
         [&](const TempDir& dir) {
             {
                 auto file = create_new_file(dir / "tmp");
                 ASSERT_TRUE(file);
                 ok(write_all(*file, "new"));
             }
             ok(rename_replace(dir / "tmp", dir / "old"));
         },
         {"old=0", "old=0 tmp=", "old=", "old=0 tmp=new", "old=new"}},
        {"a file moved into a name only once the old one was moved aside never takes it without that move",
         {{"pkg", "old"}, {"new", "n"}},
         [&](const TempDir& dir) {
             ok(rename_no_replace(dir / "pkg", dir / "aside"));
             ok(rename_no_replace(dir / "new", dir / "pkg"));
         },
         {"new=n pkg=old", "aside=old new=n", "aside=old pkg=n"}},
        {"a folder's removal brings the removals of what it held",
         {{"full/x", "1"}},
         [&](const TempDir& dir) {
             ok(remove_entry(dir / "full/x"));
             ok(remove_entry(dir / "full"));
         },
         {"full/ full/x=1", "full/", ""}},
        {"what a folder fsync made durable is there in every state",
         {{"old", "0"}},
         [&](const TempDir& dir) {
             ok(write_new_file_synced(dir / "a", "1"));
             ok(sync_directory(dir.path()));
             ok(write_new_file_synced(dir / "b", "2"));
         },
         {"a=1 old=0", "a=1 b=2 old=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (auto& [name, content] : c.before) dir.write(name, content);
        test::DiskRecorder recorder(dir.path());
        c.changes(dir);
        recorder.stop();
        auto states = recorder.power_cuts(recorder.changes());
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.front().key(), recorder.disk(recorder.changes(), test::CutMode::Synced).key());
        std::vector<std::string> got;
        for (auto& state : states) got.push_back(listing(state));
        std::sort(got.begin() + 1, got.end());
        std::vector<std::string> want = c.states;
        std::sort(want.begin() + 1, want.end());
        EXPECT_EQ(got, want);
    }
}

}  // namespace
}  // namespace zode::platform
