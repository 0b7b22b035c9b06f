#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zode::platform
