#include "gui_layout/colour.hpp"

#include <algorithm>

namespace zode::gui_layout {
namespace {

std::uint8_t channel(float value) { return static_cast<std::uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f)); }

}  // namespace

Colour scaled(Colour c, float f) {
    return {channel(static_cast<float>(c.r) * f), channel(static_cast<float>(c.g) * f),
            channel(static_cast<float>(c.b) * f), channel(static_cast<float>(c.a) * f)};
}

Colour mix(Colour a, Colour b, float t) {
    const float s = 1.0f - t;
    auto m = [&](std::uint8_t x, std::uint8_t y) {
        return channel(static_cast<float>(x) * s + static_cast<float>(y) * t);
    };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

ImVec4 to_imvec4(Colour c) {
    if (c.a == 0) return ImVec4(0, 0, 0, 0);
    const float alpha = static_cast<float>(c.a);
    auto straight = [&](std::uint8_t v) { return std::min(1.0f, static_cast<float>(v) / alpha); };
    return ImVec4(straight(c.r), straight(c.g), straight(c.b), alpha / 255.0f);
}

ImU32 to_imu32(Colour c) { return ImGui::GetColorU32(to_imvec4(c)); }

}  // namespace zode::gui_layout
