#pragma once

// The media parts of the window that belong to the player and the full-size
// viewer: the caption under the gallery preview, the viewer (toolbar, zoom,
// centring and scrolling) and the control bar of a playing video. Nothing
// here reaches the player or the window record: the callers pass what is
// shown and carry out what the user asked for.

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "gui_layout/colour.hpp"
#include "gui_layout/theme.hpp"
#include "gui_layout/widgets.hpp"
#include "media/player.hpp"

namespace zode::gui_gallery {

// A texture and its size in pixels.
struct Picture {
    ImTextureID texture = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Draws the texture into the rectangle, aspect-fitted and centred; the rest of
// the rectangle stays untouched. Smaller pictures are enlarged.
void paint_image_fit(ImDrawList* draw, const Picture& picture, ImVec2 min, ImVec2 max);

// The viewer's scale: fitted to the free space, or a factor in 0.1..8.0.
struct Zoom {
    bool fit = true;
    double factor = 1.0;

    friend bool operator==(const Zoom&, const Zoom&) = default;
};
inline constexpr double kMinZoom = 0.1;
inline constexpr double kMaxZoom = 8.0;
inline constexpr double kZoomStep = 1.25;
// One step in or out from the current factor (the fit scale in Fit), clamped.
Zoom zoom_in(Zoom zoom, double fit_scale);
Zoom zoom_out(Zoom zoom, double fit_scale);

// The caption row of `width` under the gallery preview: "Скриншот · 2 / 5 ·
// 1920×1080" (registered under that text) and, for a screenshot, the button
// "Открыть скриншот" at the row's right end (enabled with a picture). True
// when that button was clicked: the caller opens the viewer in Fit.
struct CaptionColours {
    gui_layout::Colour text;
    gui_layout::Colour chip_fill;
    gui_layout::Colour chip_text;
    gui_layout::Colour chip_border;
};
bool show_media_caption(std::string_view kind, unsigned index, unsigned count, const std::optional<Picture>& shown,
                        bool is_video, const CaptionColours& colours, float width);

// What the viewer shows this frame.
struct ViewerView {
    Picture picture;
    bool is_video = false;
    double fit_scale = 1;        // the scale "−" and "+" step from in Fit
    unsigned media_index = 0;    // of the gallery item shown
    unsigned screenshot_count = 0;
    bool fullscreen = false;     // the window is in full screen now
};

// What the user asked of the viewer's toolbar; the zoom buttons change the
// zoom in place.
struct ToolbarActions {
    bool previous = false;
    bool next = false;
    bool close = false;
    std::optional<bool> fullscreen;  // the state the window should switch to

    friend bool operator==(const ToolbarActions&, const ToolbarActions&) = default;
};
ToolbarActions show_viewer_toolbar(const ViewerView& view, Zoom& zoom, const gui_layout::Palette& palette);

// Toolbar, then the video with the caller's control bar (`player_controls`,
// drawn below the picture) or the zoomable screenshot in the scroll area
// "original-photo-scroll".
ToolbarActions show_media_viewer(const ViewerView& view, Zoom& zoom, const gui_layout::Palette& palette,
                                 const std::function<void()>& player_controls);

// Inside the scroll area: moves the layout so that a picture of `display`
// points smaller than the visible area is centred in it (offsets rounded to
// 1/32 point); a larger one starts at the top left and scrolls.
void center_picture(ImVec2 display);
// The picture at `display` points at the current place, registered as "original-photo".
void show_picture(const Picture& picture, ImVec2 display);

// What the user asked of the player this frame. The caller sends seek,
// volume and pause (in that order) with the player's requests.
struct PlayerRequests {
    std::optional<double> seek;
    std::optional<double> volume;
    std::optional<bool> pause;
    bool toggle_viewer = false;  // the expand button: open the viewer, or close it (Fit, leave full screen)

    friend bool operator==(const PlayerRequests&, const PlayerRequests&) = default;
};

// The control bar of a playing video over the available width: seek bar, then
// play, sound, volume, times and the expand button. Call it only while a
// player exists. `video` is the video texture once a picture came;
// `seek_drag` (seconds while the seek bar is held) and `saved_volume` (the last
// audible volume) are the caller's fields, kept from frame to frame and changed here.
PlayerRequests show_player_controls(const media::PlayerStatus& status, const std::optional<Picture>& video,
                                    bool viewer_open, std::optional<double>& seek_drag, double& saved_volume,
                                    const gui_layout::Palette& palette);

enum class PlayerButton { Play = 0, Pause = 1, Repeat = 2, Sound = 3, Expand = 4 };

// One 34 × 34 icon button over [min, max]; `alternative` is the muted look of
// Sound and the collapse look of Expand. Its identity is its hover text, which
// is also its tooltip and element name.
gui_layout::Response paint_player_button(ImVec2 min, ImVec2 max, PlayerButton kind, bool alternative,
                                         const gui_layout::Palette& palette, std::string_view hover_text,
                                         bool enabled);

}  // namespace zode::gui_gallery
