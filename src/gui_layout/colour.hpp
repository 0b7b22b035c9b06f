#pragma once

// Interface colours: 8-bit RGBA with premultiplied alpha. ImGui blends with
// straight alpha, so a colour is un-premultiplied where it enters ImGui.

#include <imgui.h>

#include <cstdint>

namespace zode::gui_layout {

struct Colour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    friend bool operator==(const Colour&, const Colour&) = default;
};

// c × f: every channel times f, plus 0.5, clamped to 0..255 and truncated
// (32-bit floats, as the listed colours were computed).
Colour scaled(Colour c, float f);
// mix(a, b, t): per channel a × (1 − t) + b × t, plus 0.5, clamped and truncated.
Colour mix(Colour a, Colour b, float t);

// Straight alpha for ImGui; style alpha (disabled state) is not applied here.
ImVec4 to_imvec4(Colour c);
// Packed for draw lists, with ImGui's current style alpha applied.
ImU32 to_imu32(Colour c);

}  // namespace zode::gui_layout
