#include "support/power_cut_sweep.hpp"

#include <chrono>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zode::test {

SweepCounts sweep_power_cuts(const char* name, const std::filesystem::path& root, const std::function<bool()>& operation,
                             const std::function<void(const PowerCut&)>& check, DiskRecorder::Options options) {
    const auto start = std::chrono::steady_clock::now();
    SweepCounts counts;
    DiskRecorder recorder(root, options);
    const bool reported = operation();
    recorder.stop();
    counts.changes = recorder.changes();

    std::set<std::pair<std::string, bool>> seen;
    for (std::size_t n = 0; n <= recorder.changes(); ++n) {
        std::vector<DiskImage> disks = recorder.power_cuts(n);
        disks.push_back(recorder.disk(n, CutMode::Kill));
        for (std::size_t i = 0; i < disks.size(); ++i) {
            PowerCut cut{.cut = n, .changes = recorder.changes(), .reported = reported && n == recorder.changes()};
            if (!seen.emplace(disks[i].key(), cut.reported).second) continue;
            cut.where = fmt::format("{}: {} after {} of {} changes (last: {})", name,
                                    i + 1 == disks.size() ? "killed" : fmt::format("power cut state {}", i), n,
                                    recorder.changes(), n ? recorder.describe(n - 1) : "none");
            SCOPED_TRACE(cut.where);
            disks[i].write(root);
            ++counts.states;
            check(cut);
            if (testing::Test::HasFatalFailure()) return counts;
        }
    }
    recorder.disk(0, CutMode::Kill).write(root);
    counts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %zu changes, %zu disks checked, %.2f s\n", name, counts.changes, counts.states, counts.seconds);
    return counts;
}

}  // namespace zode::test
