#pragma once

// The native side of the drawn window chrome on X11, through GLFW's native
// access: moving and resizing the undecorated window from the drawn title bar
// and resize areas, and the window menu's commands. Everything runs on the
// main thread, like every GLFW call. Without an X11 display the functions do
// nothing and say so.

#include <optional>

#include "platform/window_chrome.hpp"
#include "platform/window_shell.hpp"

struct GLFWwindow;

namespace zode::platform {

// True when a running EWMH window manager moves and resizes windows on
// request: _NET_WM_MOVERESIZE is listed in _NET_SUPPORTED and the manager's
// check window is alive (a manager that died leaves its list behind).
bool window_manager_moves_windows(GLFWwindow* window);

// The pointer in screen (root window) pixels.
std::optional<ScreenPoint> pointer_on_screen(GLFWwindow* window);

// The window's client area on the screen.
std::optional<WindowRect> window_rect_on_screen(GLFWwindow* window);

struct WindowDrag {
    std::optional<ResizeEdge> edge;  // none: a move
    // The window manager runs the drag: it holds the pointer, and the button
    // release goes to it instead of the window.
    bool by_window_manager = false;
    ScreenPoint start_pointer;
    WindowRect start_rect;
    SizeLimit min;
};

// Starts moving (no edge) or resizing the window at `edge`, the primary
// button having been pressed with the pointer at `pointer`.
// - With a window manager that moves windows the pointer is handed to it
//   (_NET_WM_MOVERESIZE) and `by_window_manager` is set: the window never
//   sees the release, so the caller tells the toolkit the button is up.
// - Otherwise the window follows the pointer: the caller passes every pointer
//   position to follow_window_drag until the button is released.
// None without X11.
std::optional<WindowDrag> begin_window_drag(GLFWwindow* window, std::optional<ResizeEdge> edge, ScreenPoint pointer,
                                            SizeLimit min = {});

// Moves or resizes the window of a pointer-following drag to where the
// pointer now is (follow_pointer_rect); nothing for a window manager's drag.
void follow_window_drag(GLFWwindow* window, const WindowDrag& drag, ScreenPoint pointer);

// The window menu's "Переместить" and "Размер": the window manager's keyboard
// move and resize (arrows, Return, Escape). False when there is none.
bool begin_keyboard_move(GLFWwindow* window);
bool begin_keyboard_resize(GLFWwindow* window);

// Runs a chosen window-menu entry. Close only asks the window to close: the
// caller stops what must stop first (the video).
void run_system_command(GLFWwindow* window, SystemCommand command);

// The window shell's hooks on X11: moves and resizes through begin_window_drag
// (a window manager's drag also tells the toolkit the button is up; without a
// manager the shell follows the pointer itself), the keyboard move and resize
// of the window menu, and the diagonal resize cursors of ResizeCursors.
WindowHooks x11_window_hooks();

}  // namespace zode::platform
