#pragma once

// One operation recorded once, then every disk a crash during it may leave:
// for each prefix of its changes, the process killed there and every state a
// power cut there may leave (DiskRecorder::power_cuts). Each disk is written
// back to the recorded folder in turn, so that absolute paths the operation
// was given still lead into it, and a check asserts what the user is promised
// on it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/disk_recorder.hpp"

namespace zode::test {

// The disk a check looks at.
struct PowerCut {
    std::size_t cut = 0;      // changes that happened before it
    std::size_t changes = 0;  // changes of the whole operation
    // The operation had returned and reported its outcome: what it reported
    // must hold on this disk.
    bool reported = false;
    std::string where;  // the cut and its last change, for messages
};

struct SweepCounts {
    std::size_t changes = 0;
    std::size_t states = 0;  // distinct disks checked
    double seconds = 0;
};

// Records `operation` over `root`; it gives whether it reported the outcome
// the check then holds the disk to (for most, success). A disk checked once
// is not checked again. Stops at the check's first fatal failure; prints the
// counts under `name`. At the end `root` is again as it was before the
// operation.
SweepCounts sweep_power_cuts(const char* name, const std::filesystem::path& root, const std::function<bool()>& operation,
                             const std::function<void(const PowerCut&)>& check, DiskRecorder::Options options = {});

// The sweep of a writer that replaces one file (settings, a pinned source):
// on every disk its reader reads the earlier content or the new one, whole;
// the file is missing only where there was none before; once the writer
// returned, it holds the new content. `before` is written first when given.
template <class T, class Write, class Read>
SweepCounts sweep_file_replacement(const char* name, const std::filesystem::path& root,
                                   const std::filesystem::path& file, const std::optional<T>& before, const T& after,
                                   Write write, Read read) {
    if (before) {
        auto written = write(file, *before);
        EXPECT_TRUE(written) << written.error().full_text();
    }
    return sweep_power_cuts(
        name, root, [&] { return write(file, after).has_value(); },
        [&](const PowerCut& cut) {
            if (!std::filesystem::exists(file)) {
                EXPECT_FALSE(before || cut.reported) << "the file is gone";
                return;
            }
            auto found = read(file);
            ASSERT_TRUE(found) << found.error().full_text();
            if (cut.reported || !before) {
                EXPECT_EQ(*found, after);
            } else {
                EXPECT_TRUE(*found == *before || *found == after);
            }
        });
}

}  // namespace zode::test
