#pragma once

// Layout pieces ImGui 1.86 lacks: text wrapped to a number of lines, an area
// as tall as its content, a space that adds no item spacing, a spinner.

#include <imgui.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "gui_layout/colour.hpp"

namespace zode::gui_layout {

// `text` broken into lines no wider than `width` at `size` points of `font`:
// at spaces and line feeds, and inside a word only when the word alone is
// wider than a line. With more than `max_lines` lines (0: no limit) the last
// kept line ends in "…", cut on a character boundary so that it still fits.
std::vector<std::string> wrap_text_lines(std::string_view text, ImFont* font, float size, float width,
                                         std::size_t max_lines = 0);

// The width of one line of `text` at `size` points; 0 for no text.
float text_width(std::string_view text, float size);

enum class TextAlign { Left, Centre, Right };

// The lines of wrap_text_lines at the current place, over the available width,
// in the proportional font at `size` points.
void wrapped_text(std::string_view text, float size, Colour colour, std::size_t max_lines = 0,
                  TextAlign align = TextAlign::Left);

// An offset rounded to a 32nd of a point, as the centring of button rows and
// pictures uses.
float rounded_to_32nds(float value);

// Moves the layout down by `height` without ImGui's item spacing.
void add_space(float height);

// A child area as tall as its content was in the previous frame, at most
// `max_height` (it scrolls beyond), over `width` (0: the available width).
// Always pair with end_auto_height_child.
void begin_auto_height_child(const char* id, float max_height, float width = 0);
void end_auto_height_child();

// A panel: a fixed, undecorated window over a rectangle of the viewport
// (title bar, footer, central area), filled, with an inner margin, kept below
// the dialogs. Always pair with end_panel.
void begin_panel(const char* id, ImVec2 min, ImVec2 max, Colour fill, ImVec2 margin);
void end_panel();

// A turning arc of `diameter` points; asks the window for frames while shown.
void spinner(float diameter, Colour colour);

}  // namespace zode::gui_layout
