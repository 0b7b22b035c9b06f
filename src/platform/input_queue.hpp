#pragma once

// Key, mouse button and text events in arrival order. The toolkit reads keys
// and buttons as a state per frame, so a press and its release between two
// frames would never be seen: each frame takes from the front only as much as
// it can tell apart (one change of a key or button, text not mixed with key
// changes), and the window draws further frames until the queue is empty.

#include <cstddef>
#include <deque>
#include <vector>

namespace zode::platform {

struct InputEvent {
    enum class Kind { Key, Button, Text };
    Kind kind = Kind::Key;
    int code = 0;       // the key, the button, or the character (a code point)
    bool down = false;  // keys and buttons: pressed, else released
    double x = 0, y = 0;  // buttons: the pointer in window coordinates
    double time = 0;      // when it arrived, seconds of the window's clock
};

struct InputQueue {
    std::deque<InputEvent> events;
};

void push_input(InputQueue& queue, const InputEvent& event);

// Removes and returns the events of the next frame, in order: it stops before
// a second change of one key or button, before a key or button change that
// follows text, and before text that follows a key or button change.
std::vector<InputEvent> take_frame_input(InputQueue& queue);

}  // namespace zode::platform
