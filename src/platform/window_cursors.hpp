#pragma once

// Pointer shapes for the window's resize areas. GLFW 3.3 has horizontal and
// vertical resize cursors only; the diagonal ones are drawn here.

#include <cstdint>
#include <vector>

#include "platform/window_chrome.hpp"

struct GLFWcursor;

namespace zode::platform {

inline constexpr int kMinCursorSize = 8;

// A square RGBA image (not premultiplied, rows top to bottom) of `size` pixels
// showing a double-headed arrow for `shape`: white with a black outline on a
// transparent ground. Its hot spot is the centre, (size / 2, size / 2).
std::vector<std::uint8_t> resize_cursor_image(CursorShape shape, int size);

// The cursors of the eight resize areas. Made after glfwInit and destroyed
// before glfwTerminate, on the main thread.
class ResizeCursors {
public:
    // `size`: the pixel size of the drawn diagonal cursors.
    explicit ResizeCursors(int size = 24);
    ~ResizeCursors();
    ResizeCursors(const ResizeCursors&) = delete;
    ResizeCursors& operator=(const ResizeCursors&) = delete;

    // Null only when GLFW could not make the cursor.
    [[nodiscard]] GLFWcursor* cursor(ResizeEdge edge) const noexcept;
    [[nodiscard]] GLFWcursor* cursor(CursorShape shape) const noexcept;

private:
    GLFWcursor* cursors_[4] = {};  // by CursorShape
};

}  // namespace zode::platform
