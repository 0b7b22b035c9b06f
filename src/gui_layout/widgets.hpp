#pragma once

// The styled widgets every screen draws with. Each takes its colours from
// widget_colors() (the dark flag of apply_theme), lays itself out at ImGui's
// current place and registers in the element registry under its text.

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui_layout/colour.hpp"

namespace zode::gui_layout {

// What a widget did in this frame.
struct Response {
    ImVec2 min;
    ImVec2 max;
    bool hovered = false;
    bool clicked = false;
    bool focused = false;  // keyboard focus
    bool enabled = true;
};

enum class ButtonKind { Primary, Secondary, Danger };

struct StyledButton {
    std::string label;
    ButtonKind kind = ButtonKind::Secondary;
    bool enabled = true;
};

// Text sizes of the widgets, points.
inline constexpr float kMutedLabelSize = 12.5f;
inline constexpr float kStyledButtonTextSize = 13;
inline constexpr float kChipTextSize = 12;
inline constexpr float kCardValueSize = 12.5f;

// Secondary text at 12.5 points in the muted colour, wrapped and centred over
// the available width.
Response muted_label(std::string_view text);
Response muted_label_owned(std::string text);

// A framed card: title and value beside each other from 430 points of
// available width, else the value under the title.
Response card_frame(std::string_view title, std::string_view value, Colour value_colour);

// A button of exactly width × height; disabled ones are dimmed and never click.
Response styled_button(const StyledButton& button, float width, float height);

// The row of buttons at the foot of a dialog: a separator, then the buttons
// centred on one row, or stacked one per row when they do not fit. Gives the
// index of the button clicked in this frame. Each button is found in the
// element registry by its label and, where `ids` names it, by its id too.
std::optional<std::size_t> button_row(std::span<const StyledButton> buttons,
                                      std::span<const std::string_view> ids = {});

// A chip of exactly width × height at the current place, painted by paint_chip.
Response chip_button(std::string_view text, float width, float height, Colour fill, Colour text_colour,
                     Colour stroke_colour, bool enabled);
// A chip over a rectangle the caller chose (the layout does not move). Its
// identity within the enclosing ImGui id scope is its text.
Response paint_chip(std::string_view text, ImVec2 min, ImVec2 max, Colour fill, Colour text_colour,
                    Colour stroke_colour, bool enabled);

// The tooltip of the item just drawn, while it is hovered: `text` wrapped at
// the toolkit's tooltip width. Registered as "tooltip/<text>" while shown.
void item_tooltip(std::string_view text);
// A tooltip shown this frame, for callers that test the hover themselves;
// wrapped at `wrap_width` when it is positive. Registered as item_tooltip's is.
void tooltip(std::string_view text, float wrap_width = -1.0f);

// A check box with a 22-point box and 10 points between box and label; a
// click flips `value`.
Response check_box(std::string_view label, bool& value, bool enabled = true);
// A radio button of the same size; the caller selects on a click.
Response radio_button(std::string_view label, bool selected, bool enabled = true);

}  // namespace zode::gui_layout
