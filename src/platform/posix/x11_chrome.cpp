#include "platform/x11_chrome.hpp"
#include "platform/window_cursors.hpp"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// X.h names a query class CursorShape; ours is the enum.
#undef CursorShape

#include <algorithm>
#include <memory>

namespace zode::platform {

namespace {

// _NET_WM_MOVERESIZE directions beyond the eight edges (which are ResizeEdge's values).
constexpr long kMoveResizeMove = 8;
constexpr long kMoveResizeSizeKeyboard = 9;
constexpr long kMoveResizeMoveKeyboard = 10;
constexpr long kSourceApplication = 1;

struct Native {
    Display* display;
    Window window;
};

std::optional<Native> native(GLFWwindow* window) {
    if (!window) return std::nullopt;
    Display* display = glfwGetX11Display();
    if (!display) return std::nullopt;
    Window w = glfwGetX11Window(window);
    if (!w) return std::nullopt;
    return Native{display, w};
}

// Reading another client's window may fail with BadWindow at any moment (it
// can be destroyed between two requests); Xlib's default handler would end
// the process. While one of these lives, errors are only counted.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display) {
        XSync(display_, False);
        errors_ = 0;
        previous_ = XSetErrorHandler(&ErrorTrap::handler);
    }
    ~ErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // True when no request failed so far.
    bool clean() {
        XSync(display_, False);
        return errors_ == 0;
    }

private:
    static int handler(Display*, XErrorEvent*) {
        ++errors_;
        return 0;
    }
    static inline int errors_ = 0;
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// One property of 32-bit items (XIDs or atoms) of `type`; empty when absent.
std::vector<unsigned long> read_list(Display* display, Window w, Atom property, Atom type) {
    std::vector<unsigned long> out;
    long offset = 0;
    while (true) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        int rc = XGetWindowProperty(display, w, property, offset, 1024, False, type, &actual, &format, &count,
                                    &after, &data);
        if (rc != 0 || actual != type || format != 32 || !data) {
            if (data) XFree(data);
            return out;
        }
        // Format 32 items arrive as longs whatever the size of long.
        auto* items = reinterpret_cast<unsigned long*>(data);
        out.insert(out.end(), items, items + count);
        XFree(data);
        if (after == 0 || count == 0) return out;
        offset += static_cast<long>(count);
    }
}

// The manager's check window, when it names itself (the EWMH liveness test).
bool window_manager_alive(Display* display, Window root) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    ErrorTrap trap(display);
    auto on_root = read_list(display, root, check, XA_WINDOW);
    if (on_root.empty()) return false;
    auto on_child = read_list(display, on_root.front(), check, XA_WINDOW);
    return trap.clean() && !on_child.empty() && on_child.front() == on_root.front();
}

bool supports_moveresize(const Native& n) {
    const Window root = DefaultRootWindow(n.display);
    if (!window_manager_alive(n.display, root)) return false;
    const Atom supported = XInternAtom(n.display, "_NET_SUPPORTED", False);
    const Atom moveresize = XInternAtom(n.display, "_NET_WM_MOVERESIZE", False);
    auto atoms = read_list(n.display, root, supported, XA_ATOM);
    return std::find(atoms.begin(), atoms.end(), moveresize) != atoms.end();
}

void send_moveresize(const Native& n, ScreenPoint pointer, long direction, long button) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = n.window;
    event.xclient.message_type = XInternAtom(n.display, "_NET_WM_MOVERESIZE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = pointer.x;
    event.xclient.data.l[1] = pointer.y;
    event.xclient.data.l[2] = direction;
    event.xclient.data.l[3] = button;
    event.xclient.data.l[4] = kSourceApplication;
    // The press gave this client the pointer (an implicit grab); the manager
    // can only take it once it is let go.
    XUngrabPointer(n.display, CurrentTime);
    XSendEvent(n.display, DefaultRootWindow(n.display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(n.display);
}

std::optional<ScreenPoint> query_pointer(const Native& n) {
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(n.display, n.window, &root, &child, &root_x, &root_y, &win_x, &win_y, &mask))
        return std::nullopt;  // the pointer is on another screen
    return ScreenPoint{root_x, root_y};
}

// After a press handed to the window manager the release goes to it, and
// GLFW, which the toolkit asks, would keep the button down: the window is
// given a release of its own.
void release_button_here(const Native& n, ScreenPoint pointer) {
    XEvent event{};
    event.xbutton.type = ButtonRelease;
    event.xbutton.display = n.display;
    event.xbutton.window = n.window;
    event.xbutton.root = DefaultRootWindow(n.display);
    event.xbutton.time = CurrentTime;
    event.xbutton.x_root = pointer.x;
    event.xbutton.y_root = pointer.y;
    event.xbutton.state = Button1Mask;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;
    XSendEvent(n.display, n.window, False, ButtonReleaseMask, &event);
    XFlush(n.display);
}

// A move (no edge) or resize run by the window manager; false leaves it to
// the shell's own pointer-following.
bool begin_managed_drag(GLFWwindow* window, std::optional<ResizeEdge> edge) {
    auto n = native(window);
    auto pointer = pointer_on_screen(window);
    if (!n || !pointer) return false;
    auto drag = begin_window_drag(window, edge, *pointer);
    if (!drag || !drag->by_window_manager) return false;
    release_button_here(*n, *pointer);
    return true;
}

bool begin_keyboard(GLFWwindow* window, long direction) {
    auto n = native(window);
    if (!n || !supports_moveresize(*n)) return false;
    auto pointer = query_pointer(*n).value_or(ScreenPoint{});
    send_moveresize(*n, pointer, direction, 0);
    return true;
}

}  // namespace

bool window_manager_moves_windows(GLFWwindow* window) {
    auto n = native(window);
    return n && supports_moveresize(*n);
}

std::optional<ScreenPoint> pointer_on_screen(GLFWwindow* window) {
    auto n = native(window);
    if (!n) return std::nullopt;
    return query_pointer(*n);
}

std::optional<WindowRect> window_rect_on_screen(GLFWwindow* window) {
    auto n = native(window);
    if (!n) return std::nullopt;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(n->display, n->window, &attributes)) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(n->display, n->window, attributes.root, 0, 0, &x, &y, &child)) return std::nullopt;
    return WindowRect{x, y, attributes.width, attributes.height};
}

std::optional<WindowDrag> begin_window_drag(GLFWwindow* window, std::optional<ResizeEdge> edge, ScreenPoint pointer,
                                            SizeLimit min) {
    auto n = native(window);
    if (!n) return std::nullopt;
    WindowDrag drag{.edge = edge, .start_pointer = pointer, .min = min};
    if (supports_moveresize(*n)) {
        drag.by_window_manager = true;
        send_moveresize(*n, pointer, edge ? static_cast<long>(*edge) : kMoveResizeMove, 1);
        return drag;
    }
    auto rect = window_rect_on_screen(window);
    if (!rect) return std::nullopt;
    drag.start_rect = *rect;
    return drag;
}

void follow_window_drag(GLFWwindow* window, const WindowDrag& drag, ScreenPoint pointer) {
    if (drag.by_window_manager) return;
    auto n = native(window);
    if (!n) return;
    const WindowRect r = follow_pointer_rect(drag.start_rect, drag.edge, drag.start_pointer, pointer, drag.min);
    if (!drag.edge) {
        XMoveWindow(n->display, n->window, r.x, r.y);
    } else if (r.width > 0 && r.height > 0) {
        // One request, so a corner drag never shows the window moved but not yet resized.
        XMoveResizeWindow(n->display, n->window, r.x, r.y, static_cast<unsigned>(r.width),
                          static_cast<unsigned>(r.height));
    }
    XFlush(n->display);
}

bool begin_keyboard_move(GLFWwindow* window) { return begin_keyboard(window, kMoveResizeMoveKeyboard); }

bool begin_keyboard_resize(GLFWwindow* window) { return begin_keyboard(window, kMoveResizeSizeKeyboard); }

void run_system_command(GLFWwindow* window, SystemCommand command) {
    if (!window) return;
    switch (command) {
        case SystemCommand::Restore: glfwRestoreWindow(window); break;
        case SystemCommand::Move: begin_keyboard_move(window); break;
        case SystemCommand::Size: begin_keyboard_resize(window); break;
        case SystemCommand::Minimize: glfwIconifyWindow(window); break;
        case SystemCommand::Maximize: glfwMaximizeWindow(window); break;
        case SystemCommand::Close: glfwSetWindowShouldClose(window, GLFW_TRUE); break;
    }
}

WindowHooks x11_window_hooks() {
    // Cursors live between glfwInit and glfwTerminate: made on first use,
    // dropped by `release` before the shell ends GLFW.
    auto cursors = std::make_shared<std::unique_ptr<ResizeCursors>>();
    WindowHooks hooks;
    hooks.begin_move = [](GLFWwindow* window) { return begin_managed_drag(window, std::nullopt); };
    hooks.begin_resize = [](GLFWwindow* window, ResizeEdge edge) { return begin_managed_drag(window, edge); };
    hooks.set_cursor = [cursors](GLFWwindow* window, CursorWish wish) {
        CursorShape shape{};
        switch (wish) {
            case CursorWish::ResizeHorizontal: shape = CursorShape::HorizontalResize; break;
            case CursorWish::ResizeVertical: shape = CursorShape::VerticalResize; break;
            case CursorWish::ResizeNwse: shape = CursorShape::DiagonalNwSe; break;
            case CursorWish::ResizeNesw: shape = CursorShape::DiagonalNeSw; break;
            default: return false;
        }
        if (!*cursors) *cursors = std::make_unique<ResizeCursors>();
        GLFWcursor* cursor = (*cursors)->cursor(shape);
        if (!cursor) return false;
        glfwSetCursor(window, cursor);
        return true;
    };
    hooks.keyboard_move_resize = [](GLFWwindow* window) { return window_manager_moves_windows(window); };
    hooks.begin_keyboard_move = [](GLFWwindow* window) { return begin_keyboard_move(window); };
    hooks.begin_keyboard_resize = [](GLFWwindow* window) { return begin_keyboard_resize(window); };
    hooks.release = [cursors] { cursors->reset(); };
    return hooks;
}

WindowHooks native_window_hooks() { return x11_window_hooks(); }

// The maximise button is a plain toolkit button here: only its place is kept.
void install_window_chrome(ChromeState& state, PixelRect maximize_button) noexcept {
    state.maximize_button = maximize_button;
}

}  // namespace zode::platform
