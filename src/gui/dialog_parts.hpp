#pragma once

// Pieces the dialog bodies and the settings screen share: the palette of the
// current theme and buttons that also register under a fixed id.

#include <imgui.h>

#include <span>
#include <string_view>

#include "gui_layout/theme.hpp"
#include "gui_layout/widgets.hpp"

namespace zode::gui {

// Registers the widget's rectangle a second time, under `id`.
void register_alias(std::string_view id, const gui_layout::Response& response);

// Lays the content out `width` wide (a one-column table): the styled text
// wraps at the available width, which this bounds. Pair with end_width.
void begin_width(const char* id, float width);
void end_width();

// A filled frame painted under content drawn after it, at the height the
// content had in the previous frame (kept under `id`). Pair with end_framed.
struct Framed {
    ImVec2 start;
    unsigned key = 0;
    float margin = 0;
};
Framed begin_framed(const char* id, float outer_width, float margin, gui_layout::Colour fill,
                    gui_layout::Colour stroke, float radius);
void end_framed(const Framed& framed);

}  // namespace zode::gui
