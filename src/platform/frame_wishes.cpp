#include "platform/frame_wishes.hpp"

#include <algorithm>
#include <utility>

namespace zode::platform {
namespace {
thread_local std::optional<double> repaint_wish;
}

void ask_repaint_after(double seconds) {
    seconds = std::max(0.0, seconds);
    repaint_wish = repaint_wish ? std::min(*repaint_wish, seconds) : seconds;
}

std::optional<double> take_repaint_wish() { return std::exchange(repaint_wish, std::nullopt); }

}  // namespace zode::platform
