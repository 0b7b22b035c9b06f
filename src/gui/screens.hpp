#pragma once

// The screens one frame draws, each in a thin file of its own. A screen reads
// and changes the application record and may ask things of the window through
// the frame's output; jobs it wants started go through the spawners.

#include <string_view>

#include "gui/model/app.hpp"
#include "gui/model/dialogs_model.hpp"
#include "gui_layout/theme.hpp"
#include "platform/window_shell.hpp"

namespace zode::gui {

// What a screen may read of the window and ask of it during one frame.
struct FrameContext {
    const platform::FrameInput& input;
    platform::FrameOutput& output;
    // The palette of this frame (the model holds no colours).
    gui_layout::Palette palette = gui_layout::kDarkPalette;
};

// Top panel content (title_bar.cpp).
void show_title_bar(ManagerApp& app, FrameContext& frame);
// Bottom panel content (footer.cpp).
void show_footer(ManagerApp& app, FrameContext& frame);
// The bottom panel's height: 108 points in a window narrower than 760 points
// while updates wait (the update button takes a row of its own), else 76.
float footer_height(ManagerApp& app, float window_width);
// The catalog screen with its two columns (catalog_screen.cpp).
void show_catalog_screen(ManagerApp& app, FrameContext& frame);
// The detail column of the selected mod, drawn by the catalog screen (detail.cpp).
void show_detail_column(ManagerApp& app, FrameContext& frame);
// The settings screen (settings_screen.cpp).
void show_settings(ManagerApp& app, FrameContext& frame);

// Dialog bodies, drawn inside the modal the frame opened. Each returns true
// when its own close or cancel action fired this frame.
bool show_updates_dialog(ManagerApp& app, FrameContext& frame);             // updates_dialog.cpp
bool show_plan_dialog(ManagerApp& app, FrameContext& frame);                // plan_dialog.cpp
bool show_message_dialog(ManagerApp& app, FrameContext& frame, const MessageView& view);  // message_dialog.cpp

// The full-size viewer over the window while `viewer_open` (viewer_frame.cpp).
void show_viewer_frame(ManagerApp& app, FrameContext& frame);
// The eight resize areas along the edges of a window that is not maximised (resize_handles.cpp).
void show_resize_handles(ManagerApp& app, FrameContext& frame);

}  // namespace zode::gui
