#pragma once

// A steady clock that stands still until the test moves it, so that a time
// limit is passed by the rule and never by how fast this machine answers.
// With a step, each reading also moves it on by that much.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace zode::test {

class ManualClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    [[nodiscard]] TimePoint now() const { return TimePoint(std::chrono::nanoseconds(state_->ns.load())); }
    void advance(std::chrono::nanoseconds by) const { state_->ns += by.count(); }
    void step_each_reading(std::chrono::nanoseconds by) const { state_->step = by.count(); }
    [[nodiscard]] std::function<TimePoint()> function() const {
        return [state = state_] { return TimePoint(std::chrono::nanoseconds(state->ns.fetch_add(state->step.load()))); };
    }

private:
    struct State {
        std::atomic<std::int64_t> ns{0};
        std::atomic<std::int64_t> step{0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace zode::test
