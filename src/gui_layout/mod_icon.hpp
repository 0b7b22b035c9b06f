#pragma once

// The pictures of a mod card: a small vector drawing chosen from the mod id
// for mods without a downloaded icon, and any texture fitted into a rectangle
// (card icons, the gallery, the viewer, the title bar's logo).

#include <imgui.h>

#include <string_view>

#include "gui_layout/theme.hpp"

namespace zode::gui_layout {

enum class ModIcon { Bars, Dial, Medal, Orbit, Exchange, Globe, Package, List };

// The first icon whose id fragment the mod id contains (case-sensitive); the
// list icon for every other id.
ModIcon mod_icon_for(std::string_view mod_id);

// Draws the icon of `mod_id` into the square from `min` to `max`; proportional
// sizes follow the square's width (42 on the cards).
void paint_mod_icon(ImDrawList* draw, ImVec2 min, ImVec2 max, std::string_view mod_id, const Palette& palette);

// Draws the whole texture of `texture_size` pixels into the rectangle, scaled
// to fit and centred, white tint; the rest of the rectangle stays untouched.
void paint_image_fit(ImDrawList* draw, ImTextureID texture, ImVec2 texture_size, ImVec2 min, ImVec2 max);

}  // namespace zode::gui_layout
