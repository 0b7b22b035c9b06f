#pragma once

// What widgets deep inside a frame ask of the window, without the frame's
// output at hand (a spinner turning, an area still settling its size). The
// window collects the wishes after each frame on the main thread.

#include <optional>

namespace zode::platform {

// Another frame within `seconds` (0: as soon as possible); the earliest wish wins.
void ask_repaint_after(double seconds);
// The earliest wish since the last call, which forgets it.
std::optional<double> take_repaint_wish();

}  // namespace zode::platform
