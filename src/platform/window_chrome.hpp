#pragma once

// The window draws its own title bar and frame. This is the part of that
// chrome that needs no window system: the conversion of toolkit points to
// pixels, the resize areas along the edges and their cursor shapes, the
// rectangle a pointer-following drag gives, and which entries of the window
// menu apply. The X11 side lives in x11_chrome.hpp, the Windows side in
// windows/chrome.hpp.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zode::platform {

// A float to int32 conversion for positions and pixel sizes: toward zero,
// clamped to the int32 range, NaN giving 0 (a plain cast is undefined there).
std::int32_t saturating_i32(double value) noexcept;

// A rectangle in physical pixels; right and bottom are exclusive.
struct PixelRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A rectangle in toolkit points, multiplied by the points-to-pixels factor and
// converted with saturating_i32.
PixelRect scaled_pixel_rect(float left, float top, float right, float bottom, float factor) noexcept;

// Per window: what the title bar last reported of itself, in pixels of the
// window's client area.
struct ChromeState {
    PixelRect maximize_button;
    PixelRect caption;  // the drag area
    float points_to_pixels = 1;  // for the resize areas, which are in points
    bool fullscreen = false;  // the window neither moves nor resizes then
};

// Called every frame by the title bar before it draws the maximise button;
// keeps the rectangle. On Windows it also hands it to the window's native
// layer, which makes the system treat it as the maximise button (snap
// layouts); on X11 the button stays a plain toolkit button.
void install_window_chrome(ChromeState& state, PixelRect maximize_button) noexcept;

// The eight resize areas, in the order of the window manager's move-resize
// directions (so the value is the direction).
enum class ResizeEdge : std::uint8_t { NorthWest, North, NorthEast, East, SouthEast, South, SouthWest, West };

inline constexpr std::array<ResizeEdge, 8> kResizeEdges{ResizeEdge::NorthWest, ResizeEdge::North,
                                                       ResizeEdge::NorthEast, ResizeEdge::East,
                                                       ResizeEdge::SouthEast, ResizeEdge::South,
                                                       ResizeEdge::SouthWest, ResizeEdge::West};

// A rectangle in toolkit points; x1 and y1 are exclusive.
struct PointRect {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    [[nodiscard]] bool contains(float x, float y) const noexcept { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    friend bool operator==(const PointRect&, const PointRect&) = default;
};

inline constexpr float kResizeCorner = 12.0F;  // corner squares, points
inline constexpr float kResizeEdgeDepth = 4.0F;  // edge strips, points

struct ResizeArea {
    ResizeEdge edge;
    PointRect rect;
};

// The areas of a window rectangle: corner squares of 12 points and edge strips
// 4 points deep between them. In a window narrower or lower than two corners
// the strips are empty and the corners overlap (the first listed wins).
std::array<ResizeArea, 8> resize_areas(PointRect window) noexcept;

// The area under a point, corners before edges; none inside the window.
// A maximised window has no resize areas: the caller does not ask then.
std::optional<ResizeEdge> resize_edge_at(PointRect window, float x, float y) noexcept;

// What a point of the client area is to the window system, which moves,
// sizes and maximises the window itself over the areas it is told of, first
// found first: the drawn maximise button, the resize areas (none while
// maximised), the drag area; in full screen none of them. The rest is the
// window's own.
enum class ChromeArea : std::uint8_t { Client, Resize, MaximizeButton, Caption };

struct ChromeHit {
    ChromeArea area = ChromeArea::Client;
    ResizeEdge edge = ResizeEdge::NorthWest;  // of Resize
    friend bool operator==(const ChromeHit&, const ChromeHit&) = default;
};

// The area under pixel (x, y) of a client area `width` × `height` pixels;
// the resize areas are those of the toolkit's window, as on X11.
ChromeHit chrome_hit(const ChromeState& state, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height, bool maximized) noexcept;

enum class CursorShape : std::uint8_t {
    HorizontalResize,  // west and east
    VerticalResize,    // north and south
    DiagonalNwSe,      // north-west and south-east
    DiagonalNeSw,      // north-east and south-west
};

CursorShape resize_cursor_shape(ResizeEdge edge) noexcept;

// The window system's rectangle of a top-level window: position of its
// top-left corner on the screen and its size, in pixels.
struct WindowRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// The smallest window the chrome lets the user drag to.
struct SizeLimit {
    std::int32_t width = 1120;
    std::int32_t height = 740;
};

// Where a window goes when it follows the pointer from `from` to `to`: moved
// by the delta (no edge) or resized at `edge`, the opposite edges staying put
// and the size never below `min` (a window already smaller keeps its size on
// that axis).
WindowRect follow_pointer_rect(WindowRect start, std::optional<ResizeEdge> edge, ScreenPoint from, ScreenPoint to,
                               SizeLimit min = {}) noexcept;

// The window menu that the title bar opens at the pointer.
enum class SystemCommand : std::uint8_t { Restore, Move, Size, Minimize, Maximize, Close };

struct SystemMenuItem {
    SystemCommand command;
    std::string_view label;
    bool enabled;
};

// The entries in menu order, enabled by the maximised state as a system menu
// enables them. Move and Size use the window manager's keyboard move and
// resize: without it (`keyboard_move_resize` false) they are left out.
std::vector<SystemMenuItem> system_menu_items(bool maximized, bool keyboard_move_resize);

}  // namespace zode::platform
