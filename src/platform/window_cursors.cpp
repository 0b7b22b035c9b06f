/*
 * Draws the diagonal double-headed resize arrows and owns the four resize cursors.
 * resize_cursor_image first builds a boolean mask of the arrow by rotating each pixel centre into
 * the arrow's own frame. It then paints mask pixels white and the pixels bordering them black.
 * ResizeCursors takes GLFW's standard horizontal and vertical cursors, makes custom cursors from
 * those images for the two diagonals, and indexes all four by CursorShape until it destroys them.
 */
#include "platform/window_cursors.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

namespace zode::platform {

namespace {

// The arrow along the u axis, centred: a shaft with a 45° head at each end.
bool inside_arrow(double u, double v, double half_length, double shaft) {
    // The heads take 0.56 of each half length; within them the allowed distance from the axis is
    // half_length - u, which gives the 45° sides meeting at the tip.
    const double head = half_length * 0.56;
    // Folding into one quadrant by symmetry makes both ends and both sides of the arrow a single
    // test.
    u = std::abs(u);
    v = std::abs(v);
    if (u > half_length) return false;
    if (u <= half_length - head) return v <= shaft;
    return v <= half_length - u;
}

}  // namespace

std::vector<std::uint8_t> resize_cursor_image(CursorShape shape, int size) {
    // Sizes below kMinCursorSize are raised to it; the constructor raises its side the same way,
    // so the image and the GLFWimage agree on the size.
    size = std::max(size, kMinCursorSize);
    const double c = size / 2.0;
    // The factor for a 45° rotation, applied to the two diagonal shapes.
    const double r = 1.0 / std::sqrt(2.0);
    const bool diagonal = shape == CursorShape::DiagonalNwSe || shape == CursorShape::DiagonalNeSw;
    // The tips stay a pixel and a half inside the image, room for the outline.
    const double half_length = diagonal ? size * 0.5 : size * 0.5 - 1.5;
    const double shaft = size / 16.0;
    std::vector<bool> mask(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Samples at pixel centres: at size 24 the centre is 12, so pixel 0 sits at -11.5.
            const double dx = x + 0.5 - c, dy = y + 0.5 - c;
            double u = dx, v = dy;
            switch (shape) {
                case CursorShape::HorizontalResize: break;
                case CursorShape::VerticalResize: u = dy, v = dx; break;
                case CursorShape::DiagonalNwSe: u = (dx + dy) * r, v = (dy - dx) * r; break;
                case CursorShape::DiagonalNeSw: u = (dx - dy) * r, v = (dx + dy) * r; break;
            }
            mask[static_cast<std::size_t>(y) * size + x] = inside_arrow(u, v, half_length, shaft);
        }
    }
    auto at = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < size && y < size && mask[static_cast<std::size_t>(y) * size + x];
    };
    // Every pixel starts transparent black; only arrow and outline pixels get alpha.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4, 0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            bool edge = false;
            // A pixel is outline material when it or any of its eight neighbours is in the mask;
            // arrow pixels are then painted white, which leaves a one-pixel black ring around
            // them.
            for (int ny = -1; ny <= 1 && !edge; ++ny)
                for (int nx = -1; nx <= 1 && !edge; ++nx) edge = at(x + nx, y + ny);
            if (at(x, y)) {
                p[0] = p[1] = p[2] = 255;
                p[3] = 255;
            } else if (edge) {
                p[3] = 255;  // black outline
            }
        }
    }
    return rgba;
}

ResizeCursors::ResizeCursors(int size) {
    // These two come straight from GLFW; a failed creation leaves a null entry, which cursor()
    // passes on.
    cursors_[static_cast<int>(CursorShape::HorizontalResize)] = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
    cursors_[static_cast<int>(CursorShape::VerticalResize)] = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
    for (auto shape : {CursorShape::DiagonalNwSe, CursorShape::DiagonalNeSw}) {
        const int side = std::max(size, kMinCursorSize);
        auto pixels = resize_cursor_image(shape, side);
        // GLFW copies the image while creating the cursor, so the pixel vector may go out of scope
        // afterwards.
        GLFWimage image{side, side, pixels.data()};
        // The hot spot is the image centre, matching the arrow's centre.
        cursors_[static_cast<int>(shape)] = glfwCreateCursor(&image, side / 2, side / 2);
    }
}

ResizeCursors::~ResizeCursors() {
    // Entries GLFW failed to make are null and are skipped.
    for (auto* c : cursors_)
        if (c) glfwDestroyCursor(c);
}

GLFWcursor* ResizeCursors::cursor(CursorShape shape) const noexcept { return cursors_[static_cast<int>(shape)]; }

// Maps the edge to its shape, so opposite corners share one cursor.
GLFWcursor* ResizeCursors::cursor(ResizeEdge edge) const noexcept { return cursor(resize_cursor_shape(edge)); }

}  // namespace zode::platform
