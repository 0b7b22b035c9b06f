#pragma once

// The control bar of the current video, wired to the window record: the mod
// detail's preview box and the viewer draw it.

#include <optional>

#include "gui/screens.hpp"
#include "gui_gallery/media_viewer.hpp"

namespace zode::gui {

// A model texture as the gallery draws it.
gui_gallery::Picture gallery_picture(TextureId texture, TextureSize size);
// The video texture once a picture came.
std::optional<gui_gallery::Picture> video_picture(const ManagerApp& app);

// gui_gallery::show_player_controls over the available width with the
// record's status, seek_drag and saved_volume, its requests sent to the
// player; the expand button opens or closes the viewer. Nothing without a player.
void show_video_controls(ManagerApp& app, FrameContext& frame);

// Closes the viewer: Fit again, and full screen left when the viewer entered it.
void close_viewer(ManagerApp& app, FrameContext& frame);

}  // namespace zode::gui
