/*
 * Geometry for a self-drawn title bar and frame, free of any window system: point rectangles
 * scaled to saturated pixels, the eight resize areas, and a hit test that orders them against the
 * maximise button and the caption. It also gives the cursor shape of each edge, the rectangle a
 * pointer drag produces, and the window-menu entries. chrome_hit turns pixels into points with the
 * state's factor before asking resize_edge_at, which builds the areas with resize_areas.
 * follow_pointer_rect works one axis at a time through resize_axis, doing its sums in 64 bits and
 * clamping back to int32.
 */
#include "platform/window_chrome.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zode::platform {

namespace {

// Both limits serve clamp_i64 for 64-bit sums and saturating_i32 for doubles.
constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
constexpr auto kMax = std::numeric_limits<std::int32_t>::max();

// Narrows a 64-bit sum by saturating instead of wrapping: INT32_MAX + 10 gives INT32_MAX.
std::int32_t clamp_i64(std::int64_t value) noexcept {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, kMin, kMax));
}

// Each side test picks the three directions that touch that side, so a corner passes two tests and
// follow_pointer_rect resizes both axes for it.
bool has_west(ResizeEdge e) {
    return e == ResizeEdge::NorthWest || e == ResizeEdge::West || e == ResizeEdge::SouthWest;
}
bool has_east(ResizeEdge e) {
    return e == ResizeEdge::NorthEast || e == ResizeEdge::East || e == ResizeEdge::SouthEast;
}
bool has_north(ResizeEdge e) {
    return e == ResizeEdge::NorthWest || e == ResizeEdge::North || e == ResizeEdge::NorthEast;
}
bool has_south(ResizeEdge e) {
    return e == ResizeEdge::SouthWest || e == ResizeEdge::South || e == ResizeEdge::SouthEast;
}

// One axis of a resize: the moving edge follows the delta, the size stays at
// least `min` unless it already was smaller, and a clamped size keeps the
// opposite edge in place.
void resize_axis(std::int32_t& pos, std::int32_t& size, std::int64_t delta, bool low_edge, std::int32_t min) {
    const std::int64_t start_pos = pos;
    const std::int64_t start_size = size;
    // With min 740 and a window 600 high, floor is 600: the drag can grow that window but never
    // shrink it further.
    const std::int64_t floor = std::min<std::int64_t>(min, start_size);
    // On the low (west or north) edge a positive delta shrinks the window; on the high edge it
    // grows it.
    std::int64_t new_size = low_edge ? start_size - delta : start_size + delta;
    new_size = std::max(new_size, floor);
    size = clamp_i64(new_size);
    // Only the low edge moves the position, recomputed from the old far edge so that edge stays
    // put even when the size hit the floor: pos 100, size 1200, delta +200, min 1120 gives size
    // 1120 and pos 180.
    if (low_edge) pos = clamp_i64(start_pos + start_size - size);
}

}  // namespace

std::int32_t saturating_i32(double value) noexcept {
    // NaN fails every comparison, so it has to be caught before the range checks.
    if (std::isnan(value)) return 0;
    // Anything at or beyond either limit saturates here, so the cast below only ever sees in-range
    // values.
    if (value >= static_cast<double>(kMax)) return kMax;
    if (value <= static_cast<double>(kMin)) return kMin;
    return static_cast<std::int32_t>(value);  // in range: truncates toward zero
}

PixelRect scaled_pixel_rect(float left, float top, float right, float bottom, float factor) noexcept {
    const double f = factor;
    return {saturating_i32(left * f), saturating_i32(top * f), saturating_i32(right * f), saturating_i32(bottom * f)};
}

std::array<ResizeArea, 8> resize_areas(PointRect w) noexcept {
    const float c = kResizeCorner;
    const float d = kResizeEdgeDepth;
    // Strips between the corners; empty when the corners meet.
    const float hx0 = w.x0 + c, hx1 = std::max(hx0, w.x1 - c);
    // For a window 0..100 points wide the north strip spans 12..88; at 20 wide the far end would
    // be 8, so max makes it 12..12, which contains nothing.
    const float vy0 = w.y0 + c, vy1 = std::max(vy0, w.y1 - c);
    // Listed in ResizeEdge order, so the area at index i has edge i; resize_edge_at relies on this
    // to try the corners at the even indices first.
    return {{
        {ResizeEdge::NorthWest, {w.x0, w.y0, w.x0 + c, w.y0 + c}},
        {ResizeEdge::North, {hx0, w.y0, hx1, w.y0 + d}},
        {ResizeEdge::NorthEast, {w.x1 - c, w.y0, w.x1, w.y0 + c}},
        {ResizeEdge::East, {w.x1 - d, vy0, w.x1, vy1}},
        {ResizeEdge::SouthEast, {w.x1 - c, w.y1 - c, w.x1, w.y1}},
        {ResizeEdge::South, {hx0, w.y1 - d, hx1, w.y1}},
        {ResizeEdge::SouthWest, {w.x0, w.y1 - c, w.x0 + c, w.y1}},
        {ResizeEdge::West, {w.x0, vy0, w.x0 + d, vy1}},
    }};
}

std::optional<ResizeEdge> resize_edge_at(PointRect window, float x, float y) noexcept {
    // The window's own half-open bounds apply, so x equal to x1 is outside even where a corner
    // rect would reach it.
    if (!window.contains(x, y)) return std::nullopt;
    const auto areas = resize_areas(window);
    // Corners first: they sit on the ends of the strips.
    for (std::size_t i : {0U, 2U, 4U, 6U, 1U, 3U, 5U, 7U})
        if (areas[i].rect.contains(x, y)) return areas[i].edge;
    // Points deeper than the edge depth from every side, and outside every corner square, belong
    // to no area.
    return std::nullopt;
}

ChromeHit chrome_hit(const ChromeState& state, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height, bool maximized) noexcept {
    // Half-open, matching PixelRect's exclusive right and bottom.
    auto inside = [&](const PixelRect& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
    // Outside the client area, and anywhere in full screen, the point is Client, the default
    // ChromeHit.
    if (x < 0 || y < 0 || x >= width || y >= height || state.fullscreen) return {};
    // The button wins over the resize areas, so a button in the top-right corner still works where
    // the north-east corner square covers it.
    if (inside(state.maximize_button)) return {ChromeArea::MaximizeButton};
    if (!maximized) {
        // A non-positive factor falls back to 1, so the divisions below never divide by zero or
        // flip sign.
        const float f = state.points_to_pixels > 0 ? state.points_to_pixels : 1.0F;
        // The client area in points: 2400 × 1600 pixels at factor 2 gives 1200 × 800, and the
        // tested pixel is divided the same way.
        const PointRect window{0, 0, static_cast<float>(width) / f, static_cast<float>(height) / f};
        // Above the title bar, as the toolkit's resize areas are.
        if (const auto edge = resize_edge_at(window, static_cast<float>(x) / f, static_cast<float>(y) / f))
            return {ChromeArea::Resize, *edge};
    }
    // Only points outside every resize area reach the caption test, so the caption's outer rim
    // still resizes a window that is not maximised.
    if (inside(state.caption)) return {ChromeArea::Caption};
    return {};
}

// Opposite corners share one diagonal shape, as do opposite sides.
CursorShape resize_cursor_shape(ResizeEdge edge) noexcept {
    switch (edge) {
        case ResizeEdge::West:
        case ResizeEdge::East: return CursorShape::HorizontalResize;
        case ResizeEdge::North:
        case ResizeEdge::South: return CursorShape::VerticalResize;
        case ResizeEdge::NorthWest:
        case ResizeEdge::SouthEast: return CursorShape::DiagonalNwSe;
        case ResizeEdge::NorthEast:
        case ResizeEdge::SouthWest: return CursorShape::DiagonalNeSw;
    }
    // Reached only by a value outside the enumerators, since every enumerator returns inside the
    // switch.
    return CursorShape::HorizontalResize;
}

WindowRect follow_pointer_rect(WindowRect start, std::optional<ResizeEdge> edge, ScreenPoint from, ScreenPoint to,
                               SizeLimit min) noexcept {
    // Deltas are taken in 64 bits, so even a jump between the extreme int32 coordinates cannot
    // overflow.
    const std::int64_t dx = std::int64_t{to.x} - from.x;
    const std::int64_t dy = std::int64_t{to.y} - from.y;
    WindowRect r = start;
    // No edge means a move: the position shifts by the delta, clamped to int32, and the size is
    // untouched.
    if (!edge) {
        r.x = clamp_i64(start.x + dx);
        r.y = clamp_i64(start.y + dy);
        return r;
    }
    // West and north are the low edges, whose resize also moves the position; east and south
    // change only the size.
    if (has_west(*edge) || has_east(*edge)) resize_axis(r.x, r.width, dx, has_west(*edge), min.width);
    if (has_north(*edge) || has_south(*edge)) resize_axis(r.y, r.height, dy, has_north(*edge), min.height);
    return r;
}

// Restore is enabled only when maximised; Move, Size and Maximize only when not; Minimize and
// Close always. The labels are string literals, so the string_views stay valid after return.
std::vector<SystemMenuItem> system_menu_items(bool maximized, bool keyboard_move_resize) {
    std::vector<SystemMenuItem> items;
    items.push_back({SystemCommand::Restore, "Восстановить", maximized});
    if (keyboard_move_resize) {
        items.push_back({SystemCommand::Move, "Переместить", !maximized});
        items.push_back({SystemCommand::Size, "Размер", !maximized});
    }
    items.push_back({SystemCommand::Minimize, "Свернуть", true});
    items.push_back({SystemCommand::Maximize, "Развернуть", !maximized});
    items.push_back({SystemCommand::Close, "Закрыть", true});
    return items;
}

}  // namespace zode::platform
