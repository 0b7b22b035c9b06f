#include "platform/input_queue.hpp"

#include <algorithm>

namespace zode::platform {

void push_input(InputQueue& queue, const InputEvent& event) { queue.events.push_back(event); }

std::vector<InputEvent> take_frame_input(InputQueue& queue) {
    std::vector<InputEvent> taken;
    bool text = false, changed = false;
    auto changed_before = [&](const InputEvent& event) {
        return std::ranges::any_of(taken, [&](const InputEvent& t) { return t.kind == event.kind && t.code == event.code; });
    };
    while (!queue.events.empty()) {
        const InputEvent& next = queue.events.front();
        if (next.kind == InputEvent::Kind::Text) {
            if (changed) break;
            text = true;
        } else {
            if (text || changed_before(next)) break;
            changed = true;
        }
        taken.push_back(next);
        queue.events.pop_front();
    }
    return taken;
}

}  // namespace zode::platform
