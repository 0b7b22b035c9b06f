#pragma once

// Modal dialogs as the screens use them: any number at the root, drawn in the
// order given (a later one lies above an earlier one), each over a dark
// backdrop, with a header of title and "×". A modal only reports that it is
// asked to close (Escape while it is the topmost one, a click on its backdrop
// or its "×"); the caller decides whether it closes.

#include <imgui.h>

#include <string_view>

#include "gui_layout/colour.hpp"
#include "gui_layout/widgets.hpp"

namespace zode::gui_layout {

struct ModalSpec {
    std::string_view id;     // ImGui window name and element scope
    std::string_view title;  // header text
    float width = 400;       // content width, points
    bool close_enabled = true;  // the header's "×"
};

struct ModalResponse {
    bool asks_to_close = false;
};

// clamp(window width − 72, 260, upper): the content width of a dialog.
float modal_width(float window_width, float upper);

// Opens the modal: backdrop, frame (inner margin 18, corner radius 12, fill of
// floating windows), header strip 38 high and a space of 2, then the dialog
// body style (item spacing 10 × 10, button padding 14 × 9, body text 14) for
// the content that follows. Its widgets register under "<id>/".
void begin_modal(const ModalSpec& spec);
ModalResponse end_modal();

// The "×" of a dialog header: "×" at 22 points, tooltip "Закрыть"; a disabled
// one never clicks. Registers as "close".
Response dialog_close_button(bool enabled, ImVec2 min, ImVec2 max, Colour fill, Colour text_colour,
                             Colour stroke_colour);

}  // namespace zode::gui_layout
