#include "platform/x11_chrome.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/window_cursors.hpp"
#include "support/x_display.hpp"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>

namespace zode::platform {
namespace {

using test::xdotool;
using test::XDisplay;

constexpr int kWidth = 1440;
constexpr int kHeight = 900;

// What the window shell does with the chrome: a press in a resize area starts
// a resize there, anywhere else (the title bar, here) a move; a window that
// follows the pointer gets every motion until the release.
class ChromeWindow {
public:
    ChromeWindow(int x, int y) {
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(kWidth, kHeight, "TRV Zode", nullptr, nullptr);
        if (!window) return;
        glfwSetWindowSizeLimits(window, 1120, 740, GLFW_DONT_CARE, GLFW_DONT_CARE);
        glfwSetWindowPos(window, x, y);
        glfwSetWindowUserPointer(window, this);
        glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int) {
            auto* self = static_cast<ChromeWindow*>(glfwGetWindowUserPointer(w));
            if (button != GLFW_MOUSE_BUTTON_LEFT) return;
            if (action == GLFW_PRESS) self->press();
            else self->drag.reset();
            self->button_events++;
        });
        glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) {
            auto* self = static_cast<ChromeWindow*>(glfwGetWindowUserPointer(w));
            if (!self->drag || self->drag->by_window_manager) return;
            if (auto pointer = pointer_on_screen(w)) follow_window_drag(w, *self->drag, *pointer);
        });
        glfwShowWindow(window);
    }
    ~ChromeWindow() {
        if (window) glfwDestroyWindow(window);
    }

    void press() {
        double cx = 0, cy = 0;
        glfwGetCursorPos(window, &cx, &cy);
        int w = 0, h = 0;
        glfwGetWindowSize(window, &w, &h);
        auto edge = resize_edge_at(PointRect{0, 0, float(w), float(h)}, float(cx), float(cy));
        if (auto pointer = pointer_on_screen(window)) drag = begin_window_drag(window, edge, *pointer);
    }

    [[nodiscard]] WindowRect rect() const { return window_rect_on_screen(window).value_or(WindowRect{}); }

    GLFWwindow* window = nullptr;
    std::optional<WindowDrag> drag;
    int button_events = 0;
};

// Handles events until `done` holds. The limit only ends a test that hangs;
// everything here takes a fraction of a second.
bool pump_until(const std::function<bool()>& done, double limit_seconds = 15) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        glfwWaitEventsTimeout(0.02);
    }
    return true;
}

std::string point(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

class X11Chrome : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = std::make_unique<XDisplay>();
        if (!display_->ok()) GTEST_SKIP() << "no Xvfb";
    }
    void TearDown() override {
        if (glfw_) glfwTerminate();
        glfwSetErrorCallback(nullptr);
        display_.reset();
    }
    // After the window manager, if any: GLFW reads the manager's abilities
    // (maximising among them) once, at its start.
    void start_glfw() {
        glfwSetErrorCallback([](int code, const char* text) { ADD_FAILURE() << "GLFW " << code << ": " << text; });
        glfw_ = glfwInit() == GLFW_TRUE;
        ASSERT_TRUE(glfw_);
    }

    // A press at (x, y) of the window, then the pointer to (x + dx, y + dy), then the release.
    // The window manager takes the pointer a moment after the press; until it
    // has, motion does nothing, so the pointer goes back and forth by a pixel
    // until the window has started to change.
    void drag(ChromeWindow& win, int x, int y, int dx, int dy) {
        const WindowRect before = win.rect();
        ASSERT_TRUE(xdotool("mousemove " + point(before.x + x, before.y + y)));
        const int presses = win.button_events;
        ASSERT_TRUE(xdotool("mousedown 1"));
        ASSERT_TRUE(pump_until([&] { return win.button_events > presses; }));
        ASSERT_TRUE(win.drag);
        if (win.drag->by_window_manager) {
            for (int i = 0; i < 200 && win.rect() == before; ++i) {
                ASSERT_TRUE(xdotool("mousemove " + point(before.x + x + dx, before.y + y + dy + i % 2)));
                pump_until([&] { return win.rect() != before; }, 0.05);
            }
        }
        ASSERT_TRUE(xdotool("mousemove " + point(before.x + x + dx, before.y + y + dy)));
        glfwPollEvents();
        settle(win);
        ASSERT_TRUE(xdotool("mouseup 1"));
        glfwPollEvents();
    }

    // Waits until the X server has applied everything sent so far.
    static void settle(ChromeWindow& win) {
        WindowRect last = win.rect();
        for (int quiet = 0; quiet < 3;) {
            glfwWaitEventsTimeout(0.05);
            WindowRect now = win.rect();
            quiet = now == last ? quiet + 1 : 0;
            last = now;
        }
    }

    std::unique_ptr<XDisplay> display_;
    bool glfw_ = false;
};

TEST_F(X11Chrome, WithoutAWindowManagerTheWindowFollowsThePointer) {
    ASSERT_NO_FATAL_FAILURE(start_glfw());
    ChromeWindow win(200, 150);
    ASSERT_TRUE(win.window);
    ASSERT_TRUE(pump_until([&] { return win.rect() == WindowRect{200, 150, kWidth, kHeight}; }));
    EXPECT_FALSE(window_manager_moves_windows(win.window));

    // The title bar: a move by the delta.
    drag(win, 300, 24, 150, 100);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(win.rect(), (WindowRect{350, 250, kWidth, kHeight}));
    EXPECT_FALSE(win.drag);  // the release came to the window

    // The south-east corner inward far past the minimum: 1120 × 740, top-left in place.
    drag(win, kWidth - 3, kHeight - 3, -600, -500);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(win.rect(), (WindowRect{350, 250, 1120, 740}));

    // The north-west corner outward: the south-east corner stays.
    drag(win, 2, 2, -100, -50);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(win.rect(), (WindowRect{250, 200, 1220, 790}));

    // Without a window manager the menu has no keyboard move or size.
    EXPECT_FALSE(begin_keyboard_move(win.window));
    EXPECT_FALSE(begin_keyboard_resize(win.window));
    EXPECT_EQ(system_menu_items(false, window_manager_moves_windows(win.window)).size(), 4U);
}

TEST_F(X11Chrome, AWindowManagerThatDiedIsNotAskedToMove) {
    ASSERT_NO_FATAL_FAILURE(start_glfw());
    ChromeWindow win(0, 0);
    ASSERT_TRUE(win.window);
    Display* x = glfwGetX11Display();
    const Window root = DefaultRootWindow(x);
    Atom supported = XInternAtom(x, "_NET_SUPPORTED", False);
    Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    Atom moveresize = XInternAtom(x, "_NET_WM_MOVERESIZE", False);
    // A manager's properties as it leaves them: its list and its check window.
    Window checker = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
    XChangeProperty(x, checker, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&checker), 1);
    XChangeProperty(x, root, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&checker), 1);
    XChangeProperty(x, root, supported, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&moveresize),
                    1);
    XSync(x, False);
    EXPECT_TRUE(window_manager_moves_windows(win.window));

    // Gone: its window was destroyed with it, the lists stay behind.
    XDestroyWindow(x, checker);
    XSync(x, False);
    EXPECT_FALSE(window_manager_moves_windows(win.window));
    auto drag = begin_window_drag(win.window, std::nullopt, {10, 10});
    ASSERT_TRUE(drag);
    EXPECT_FALSE(drag->by_window_manager);
}

TEST_F(X11Chrome, UnderOpenboxTheWindowManagerMovesResizesAndMaximises) {
    if (!display_->start_window_manager()) GTEST_SKIP() << "no openbox";
    ASSERT_NO_FATAL_FAILURE(start_glfw());
    ChromeWindow win(300, 200);
    ASSERT_TRUE(win.window);
    ASSERT_TRUE(pump_until([&] { return glfwGetWindowAttrib(win.window, GLFW_FOCUSED) == GLFW_TRUE; }));
    settle(win);
    EXPECT_TRUE(window_manager_moves_windows(win.window));
    const WindowRect start = win.rect();
    ASSERT_EQ(start.width, kWidth);

    drag(win, 300, 24, 150, 100);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(win.drag);
    EXPECT_TRUE(win.drag->by_window_manager);
    EXPECT_EQ(win.rect(), (WindowRect{start.x + 150, start.y + 100, kWidth, kHeight}));
    // The release went to the window manager: the shell has to tell the toolkit.
    win.drag.reset();

    const WindowRect moved = win.rect();
    drag(win, kWidth - 3, kHeight - 3, -600, -500);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(win.rect(), (WindowRect{moved.x, moved.y, 1120, 740}));
    win.drag.reset();

    // Maximise and restore, as the title bar's button and the menu do.
    run_system_command(win.window, SystemCommand::Maximize);
    ASSERT_TRUE(pump_until([&] { return glfwGetWindowAttrib(win.window, GLFW_MAXIMIZED) == GLFW_TRUE; }));
    settle(win);
    EXPECT_EQ(win.rect(), (WindowRect{0, 0, 2560, 1600}));
    EXPECT_EQ(system_menu_items(true, window_manager_moves_windows(win.window)).size(), 6U);
    run_system_command(win.window, SystemCommand::Restore);
    ASSERT_TRUE(pump_until([&] { return glfwGetWindowAttrib(win.window, GLFW_MAXIMIZED) == GLFW_FALSE; }));
    settle(win);
    EXPECT_EQ(win.rect(), (WindowRect{moved.x, moved.y, 1120, 740}));

    // The menu's "Переместить": the keyboard move, ended with Return.
    ASSERT_TRUE(begin_keyboard_move(win.window));
    const WindowRect before_keys = win.rect();
    for (int i = 0; i < 200 && win.rect() == before_keys; ++i) {
        ASSERT_TRUE(xdotool("key Right"));
        pump_until([&] { return win.rect() != before_keys; }, 0.05);
    }
    ASSERT_TRUE(xdotool("key Return"));
    settle(win);
    EXPECT_GT(win.rect().x, before_keys.x);
    EXPECT_EQ(win.rect().y, before_keys.y);

    // "Закрыть" asks the window to close.
    run_system_command(win.window, SystemCommand::Close);
    EXPECT_TRUE(glfwWindowShouldClose(win.window));
}

// A plain undecorated window, as the shell makes it, for the hooks.
GLFWwindow* plain_window(int x, int y) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(kWidth, kHeight, "TRV Zode", nullptr, nullptr);
    if (window) glfwSetWindowPos(window, x, y);
    return window;
}

// The shell's hooks: a press handed to the window manager, which then moves
// the window, and a release given to the window at once (the manager keeps
// the real one), so the toolkit does not see the button held forever.
TEST_F(X11Chrome, HooksHandTheDragToTheWindowManagerAndReleaseTheButton) {
    if (!display_->start_window_manager()) GTEST_SKIP() << "no openbox";
    ASSERT_NO_FATAL_FAILURE(start_glfw());
    GLFWwindow* window = plain_window(300, 200);
    ASSERT_TRUE(window);
    ASSERT_TRUE(pump_until([&] { return glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE; }));
    const WindowHooks hooks = x11_window_hooks();
    EXPECT_TRUE(hooks.keyboard_move_resize(window));
    const WindowRect before = window_rect_on_screen(window).value_or(WindowRect{});

    ASSERT_TRUE(xdotool("mousemove " + point(before.x + 300, before.y + 24)));
    ASSERT_TRUE(xdotool("mousedown 1"));
    ASSERT_TRUE(pump_until([&] { return glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS; }));
    ASSERT_TRUE(hooks.begin_move(window));
    EXPECT_TRUE(pump_until([&] { return glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_RELEASE; }));
    auto rect = [&] { return window_rect_on_screen(window).value_or(WindowRect{}); };
    for (int i = 0; i < 200 && rect() == before; ++i) {
        ASSERT_TRUE(xdotool("mousemove " + point(before.x + 450, before.y + 124 + i % 2)));
        pump_until([&] { return rect() != before; }, 0.05);
    }
    ASSERT_TRUE(xdotool("mouseup 1"));
    EXPECT_NE(rect(), before);
    EXPECT_TRUE(hooks.set_cursor(window, CursorWish::ResizeNwse));
    hooks.release();
    glfwDestroyWindow(window);
}

// Without a window manager the hooks decline, and the shell follows the pointer.
TEST_F(X11Chrome, HooksWithoutAWindowManagerLeaveTheDragToTheShell) {
    ASSERT_NO_FATAL_FAILURE(start_glfw());
    GLFWwindow* window = plain_window(0, 0);
    ASSERT_TRUE(window);
    const WindowHooks hooks = x11_window_hooks();
    EXPECT_FALSE(hooks.keyboard_move_resize(window));
    EXPECT_FALSE(hooks.begin_move(window));
    EXPECT_FALSE(hooks.begin_resize(window, ResizeEdge::SouthEast));
    EXPECT_FALSE(hooks.begin_keyboard_move(window));
    EXPECT_TRUE(hooks.set_cursor(window, CursorWish::ResizeNesw));
    EXPECT_FALSE(hooks.set_cursor(window, CursorWish::Hand));  // the shell's own
    hooks.release();
    glfwDestroyWindow(window);
}

TEST_F(X11Chrome, EveryResizeAreaHasACursor) {
    ASSERT_NO_FATAL_FAILURE(start_glfw());
    ResizeCursors cursors;
    for (auto edge : kResizeEdges) EXPECT_NE(cursors.cursor(edge), nullptr);
    EXPECT_EQ(cursors.cursor(ResizeEdge::NorthWest), cursors.cursor(ResizeEdge::SouthEast));
    EXPECT_EQ(cursors.cursor(ResizeEdge::NorthEast), cursors.cursor(ResizeEdge::SouthWest));
    EXPECT_NE(cursors.cursor(ResizeEdge::NorthWest), cursors.cursor(ResizeEdge::NorthEast));
    EXPECT_EQ(cursors.cursor(ResizeEdge::West), cursors.cursor(ResizeEdge::East));
    EXPECT_NE(cursors.cursor(ResizeEdge::West), cursors.cursor(ResizeEdge::North));
}

}  // namespace
}  // namespace zode::platform
