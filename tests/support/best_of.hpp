#pragma once

// Timing for the benches: the best of several rounds is the one least
// disturbed by the rest of the machine.

#include <functional>

namespace zode::test {

// Seconds of the fastest of `rounds` runs of `work`.
double best_seconds(int rounds, const std::function<void()>& work);

}  // namespace zode::test
