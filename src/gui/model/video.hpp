#pragma once

// The window's per-frame side of the player: its status and newest picture.

#include "gui/model/app.hpp"

namespace zode::gui {

// Copies the player's status into video_status and moves a new picture into
// the texture "video-frame" (made with the first picture, updated in place
// after). A picture beyond the device's largest texture side pauses the player
// with an error instead. Nothing without a player.
void take_video_picture(ManagerApp& app);

// The window's requests to the current player; nothing without one.
void request_video_seek(ManagerApp& app, double seconds);
void request_video_volume(ManagerApp& app, double volume);
void request_video_pause(ManagerApp& app, bool paused);

}  // namespace zode::gui
