#include "gui_layout/mod_icon.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace zode::gui_layout {
namespace {

// Name parts of the publisher's own mods, tried in this order.
constexpr std::pair<std::string_view, ModIcon> kFragments[] = {
    {"battle_radio", ModIcon::Bars},     {"quick_panel", ModIcon::Dial},   {"achievements", ModIcon::Medal},
    {"minimap", ModIcon::Orbit},         {"exchange", ModIcon::Exchange}, {"server_info", ModIcon::Globe},
    {"verdalio_updater", ModIcon::Package},
};

ImU32 col(Colour c) { return to_imu32(c); }

void dot(ImDrawList* d, ImVec2 at, float radius, Colour c) { d->AddCircleFilled(at, radius, col(c), 24); }
void line(ImDrawList* d, ImVec2 a, ImVec2 b, Colour c, float width) { d->AddLine(a, b, col(c), width); }

// A shaft from `from` to `to` with a head at `to`: two strokes back 5 along the shaft, 4 up and down.
void arrow(ImDrawList* d, ImVec2 from, ImVec2 to, Colour c) {
    line(d, from, to, c, 2);
    const float back = to.x > from.x ? -5.0f : 5.0f;
    line(d, to, ImVec2(to.x + back, to.y - 4), c, 2);
    line(d, to, ImVec2(to.x + back, to.y + 4), c, 2);
}

}  // namespace

ModIcon mod_icon_for(std::string_view mod_id) {
    for (const auto& [fragment, icon] : kFragments)
        if (mod_id.find(fragment) != std::string_view::npos) return icon;
    return ModIcon::List;
}

void paint_mod_icon(ImDrawList* d, ImVec2 min, ImVec2 max, std::string_view mod_id, const Palette& p) {
    const ModIcon icon = mod_icon_for(mod_id);
    const float L = min.x, T = min.y, R = max.x, B = max.y;
    const float s = R - L;
    const float cx = (L + R) / 2, cy = (T + B) / 2;
    d->AddRectFilled(min, max, col(scaled(icon == ModIcon::Bars ? p.danger : p.info, 0.12f)), 9);
    switch (icon) {
        case ModIcon::Bars: {
            constexpr float heights[] = {9, 15, 22, 31};
            for (int i = 0; i < 4; ++i) {
                const float left = L + 9 + 7.0f * static_cast<float>(i);
                d->AddRectFilled(ImVec2(left, B - 9 - heights[i]), ImVec2(left + 5, B - 9),
                                 col(i < 3 ? p.danger : p.accent), 1);
            }
            break;
        }
        case ModIcon::Dial: {
            const float r = 0.32f * s;
            d->AddCircle(ImVec2(cx, cy), r, col(p.info), 32, 1.6f);
            line(d, ImVec2(cx, cy), ImVec2(cx, cy - 0.7f * r), p.accent, 2);
            line(d, ImVec2(cx, cy), ImVec2(cx + 0.55f * r, cy + 0.3f * r), p.accent, 1.7f);
            dot(d, ImVec2(cx, cy), 2, p.accent);
            break;
        }
        case ModIcon::Medal: {
            const float r = 0.28f * s;
            const float my = cy + 2;
            line(d, ImVec2(cx - 0.55f * r, my - 0.4f * r), ImVec2(cx - 0.8f * r, my - 1.3f * r), p.danger, 5);
            line(d, ImVec2(cx + 0.55f * r, my - 0.4f * r), ImVec2(cx + 0.8f * r, my - 1.3f * r), p.danger, 5);
            // The star is concave: drawn as ten triangles from its centre.
            ImVec2 points[10];
            for (int k = 0; k < 10; ++k) {
                const float angle = static_cast<float>(k) * std::numbers::pi_v<float> / 5 - std::numbers::pi_v<float> / 2;
                const float radius = k % 2 == 0 ? r : 0.48f * r;
                points[k] = ImVec2(cx + radius * std::cos(angle), my + radius * std::sin(angle));
            }
            for (int k = 0; k < 10; ++k)
                d->AddTriangleFilled(ImVec2(cx, my), points[k], points[(k + 1) % 10], col(p.accent));
            break;
        }
        case ModIcon::Orbit: {
            const float r = 0.34f * s;
            d->AddCircle(ImVec2(cx, cy), r, col(p.info), 32, 1.4f);
            dot(d, ImVec2(cx, cy), 0.27f * r, p.accent);
            dot(d, ImVec2(cx + 0.7f * r, cy - 0.7f * r), 3.3f, p.danger);
            line(d, ImVec2(cx - 0.7f * r, cy + 0.7f * r), ImVec2(cx - 0.1f * r, cy + 0.2f * r), p.info, 1.7f);
            break;
        }
        case ModIcon::Exchange:
            arrow(d, ImVec2(cx - 0.32f * s, cy - 5), ImVec2(cx + 0.32f * s, cy - 5), p.accent);
            arrow(d, ImVec2(cx + 0.32f * s, cy + 5), ImVec2(cx - 0.32f * s, cy + 5), p.info);
            break;
        case ModIcon::Globe: {
            const float r = 0.32f * s;
            d->AddCircle(ImVec2(cx, cy), r, col(p.info), 32, 1.6f);
            line(d, ImVec2(cx - r, cy), ImVec2(cx + r, cy), p.info, 1);
            // ImGui 1.86 has no ellipse: a closed path of points.
            constexpr int kSegments = 32;
            for (int i = 0; i < kSegments; ++i) {
                const float a = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / kSegments;
                d->PathLineTo(ImVec2(cx + 0.45f * r * std::cos(a), cy + r * std::sin(a)));
            }
            d->PathStroke(col(p.info), ImDrawFlags_Closed, 1.2f);
            dot(d, ImVec2(cx + 0.7f * r, cy + 0.7f * r), 3.8f, p.accent);
            break;
        }
        case ModIcon::Package: {
            const float r = 0.28f * s;
            d->AddRect(ImVec2(cx - 0.75f * r, cy - 0.85f * r), ImVec2(cx + 0.75f * r, cy + 0.85f * r), col(p.info), 4, 0,
                       1.7f);
            dot(d, ImVec2(cx + 0.6f * r, cy - 0.7f * r), 4, p.accent);
            line(d, ImVec2(cx - 0.4f * r, cy + 1.1f * r), ImVec2(cx + 0.4f * r, cy + 1.1f * r), p.info, 1.7f);
            break;
        }
        case ModIcon::List:
            for (int row = 0; row < 3; ++row) {
                const float y = T + 12 + 11.0f * static_cast<float>(row);
                dot(d, ImVec2(L + 11, y), 2, row == 0 ? p.accent : p.info);
                line(d, ImVec2(L + 18, y), ImVec2(R - 9, y), p.muted, 1.5f);
            }
            break;
    }
}

void paint_image_fit(ImDrawList* draw, ImTextureID texture, ImVec2 texture_size, ImVec2 min, ImVec2 max) {
    const float w = max.x - min.x, h = max.y - min.y;
    const float by_width = w / texture_size.x, by_height = h / texture_size.y;
    float scale = std::isnan(by_width) ? by_height : std::min(by_width, by_height);
    if (!std::isfinite(scale) || scale <= 0) return;
    const ImVec2 size(texture_size.x * scale, texture_size.y * scale);
    const ImVec2 at(min.x + (w - size.x) / 2, min.y + (h - size.y) / 2);
    draw->AddImage(texture, at, ImVec2(at.x + size.x, at.y + size.y), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
}

}  // namespace zode::gui_layout
