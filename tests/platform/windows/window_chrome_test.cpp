#include "platform/windows/chrome.hpp"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_chrome.hpp"
#include "platform/window_shell.hpp"

namespace zode::platform::win {
namespace {

// A plain top-level window of this thread, recording the system commands it
// is sent; the class's procedure is the default one besides that.
class TestWindow {
public:
    explicit TestWindow(const wchar_t* title, bool visible = true) {
        WNDCLASSW cls{};
        cls.lpfnWndProc = &TestWindow::proc;
        cls.hInstance = ::GetModuleHandleW(nullptr);
        cls.lpszClassName = L"ZodeChromeTest";
        ::RegisterClassW(&cls);  // once; later calls fail harmlessly
        handle = ::CreateWindowExW(0, L"ZodeChromeTest", title, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, 100, 50, 1440,
                                   900, nullptr, nullptr, cls.hInstance, nullptr);
        if (visible) ::ShowWindow(handle, SW_SHOWNORMAL);
    }
    ~TestWindow() {
        if (handle) ::DestroyWindow(handle);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // The system commands posted to the window so far.
    std::vector<WPARAM> commands() {
        MSG msg;
        while (::PeekMessageW(&msg, handle, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_SYSCOMMAND) {
                posted.push_back(msg.wParam);
                continue;
            }
            ::DispatchMessageW(&msg);
        }
        return posted;
    }
    // A point of the client area in screen pixels, as WM_NCHITTEST gets it.
    LPARAM screen(int x, int y) const {
        POINT at{x, y};
        ::ClientToScreen(handle, &at);
        return MAKELPARAM(at.x, at.y);
    }

    HWND handle = nullptr;
    std::vector<WPARAM> posted;

private:
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
};

// GetWindowSubclass from the same comctl32 the chrome loads.
bool subclassed(HWND window, DWORD_PTR* data) {
    static const auto get = reinterpret_cast<decltype(&::GetWindowSubclass)>(
        ::GetProcAddress(::LoadLibraryW(L"comctl32.dll"), "GetWindowSubclass"));
    return get && get(window, chrome_subclass_proc, kChromeSubclassId, data);
}

// The maximise button of a 1440-point title bar at a points-to-pixels factor of 1.
constexpr PixelRect kButton{1309, 6, 1349, 42};

TEST(WindowChrome, HitTestNamesTheDrawnButtonTheMaximiseButton) {
    TestWindow window(L"TRV Zode");
    ChromeState state;
    install_window_chrome(state, kButton);
    ASSERT_NE(::GetPropW(window.handle, kChromeProperty), nullptr);
    struct Case {
        int x, y;
        LRESULT code;
    } cases[] = {
        {1309, 6, HTMAXBUTTON},   // left and top are inside
        {1348, 41, HTMAXBUTTON},  // the last pixel
        {1330, 20, HTMAXBUTTON},
        {1349, 20, HTCLIENT},  // right and bottom are outside
        {1330, 42, HTCLIENT},
        {1308, 20, HTCLIENT},
        {1330, 5, HTCLIENT},
        {700, 20, HTCLIENT},  // the rest of the title bar is the drawn one's
        {700, 500, HTCLIENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(::SendMessageW(window.handle, WM_NCHITTEST, 0, window.screen(c.x, c.y)), c.code);
    }
    // The rectangle follows the title bar: a window maximised at 1.5 points to a pixel.
    install_window_chrome(state, scaled_pixel_rect(1309, 6, 1349, 42, 1.5f));
    EXPECT_EQ(::SendMessageW(window.handle, WM_NCHITTEST, 0, window.screen(1309, 20)), HTCLIENT);
    EXPECT_EQ(::SendMessageW(window.handle, WM_NCHITTEST, 0, window.screen(1964, 20)), HTMAXBUTTON);
}

// The areas of a title bar `width` points wide, as the title bar reports them.
ChromeState title_bar_areas(float width, float factor) {
    ChromeState state;
    state.caption = scaled_pixel_rect(8, 3, width - 210, 45, factor);
    state.maximize_button = scaled_pixel_rect(width - 88, 6, width - 48, 42, factor);
    state.points_to_pixels = factor;
    return state;
}

void install(ChromeState& state) { install_window_chrome(state, state.maximize_button); }

RECT client_rect(HWND window) {
    RECT r{};
    ::GetClientRect(window, &r);
    return r;
}

// Every area of the drawn chrome names itself to the system, at either scale,
// maximised (no resize borders) and not. Points are given in toolkit points
// from the edges of the window (negative: from the right or the bottom).
TEST(WindowChrome, EveryAreaOfTheChromeHasItsHitTestCode) {
    struct Case {
        const char* what;
        float x, y;
        LRESULT framed, maximised;
    } cases[] = {
        {"top-left corner", 0, 0, HTTOPLEFT, HTCLIENT},
        {"top-left corner's last point", 11, 11, HTTOPLEFT, HTCAPTION},
        {"top edge", 12, 0, HTTOP, HTCLIENT},
        {"top edge over the drag area", 400, 3, HTTOP, HTCAPTION},
        {"below the top edge", 400, 4, HTCAPTION, HTCAPTION},
        {"top-right corner", -1, 0, HTTOPRIGHT, HTCLIENT},
        {"top-right corner over the close button", -12, 11, HTTOPRIGHT, HTCLIENT},
        {"right edge", -1, 400, HTRIGHT, HTCLIENT},
        {"right edge's inner side", -4, 400, HTRIGHT, HTCLIENT},
        {"inside the right edge", -5, 400, HTCLIENT, HTCLIENT},
        {"bottom-right corner", -1, -1, HTBOTTOMRIGHT, HTCLIENT},
        {"bottom edge", 400, -1, HTBOTTOM, HTCLIENT},
        {"bottom-left corner", 0, -1, HTBOTTOMLEFT, HTCLIENT},
        {"left edge", 0, 400, HTLEFT, HTCLIENT},
        {"left edge's inner side", 3, 400, HTLEFT, HTCLIENT},
        {"inside the left edge", 4, 400, HTCLIENT, HTCLIENT},
        {"left of the drag area", 7, 24, HTCLIENT, HTCLIENT},
        {"drag area's first point", 8, 24, HTCAPTION, HTCAPTION},
        {"the icon", 29, 24, HTCAPTION, HTCAPTION},
        {"the title", 80, 24, HTCAPTION, HTCAPTION},
        {"drag area's last point", -211, 44, HTCAPTION, HTCAPTION},
        {"right of the drag area", -210, 24, HTCLIENT, HTCLIENT},
        {"below the drag area", 400, 45, HTCLIENT, HTCLIENT},
        {"settings button", -174, 24, HTCLIENT, HTCLIENT},
        {"minimise button", -111, 24, HTCLIENT, HTCLIENT},
        {"maximise button", -68, 24, HTMAXBUTTON, HTMAXBUTTON},
        {"maximise button's first point", -88, 6, HTMAXBUTTON, HTMAXBUTTON},
        {"close button", -25, 24, HTCLIENT, HTCLIENT},
        {"the catalog", 600, 400, HTCLIENT, HTCLIENT},
    };
    for (const float factor : {1.0F, 1.5F}) {
        for (const bool maximised : {false, true}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor << (maximised ? ", maximised" : ""));
            TestWindow window(L"TRV Zode");
            ChromeState state = title_bar_areas(1440 / factor, factor);
            install(state);
            if (maximised) ::ShowWindow(window.handle, SW_MAXIMIZE);
            const RECT client = client_rect(window.handle);
            const float width = static_cast<float>(client.right) / factor;
            const float height = static_cast<float>(client.bottom) / factor;
            state = title_bar_areas(width, factor);
            install(state);
            for (const Case& c : cases) {
                SCOPED_TRACE(c.what);
                const float x = c.x < 0 ? width + c.x : c.x, y = c.y < 0 ? height + c.y : c.y;
                const auto px = static_cast<int>(x * factor), py = static_cast<int>(y * factor);
                EXPECT_EQ(::SendMessageW(window.handle, WM_NCHITTEST, 0, window.screen(px, py)),
                          maximised ? c.maximised : c.framed)
                    << px << "," << py;
            }
        }
    }
}

// The sizing frame measures nothing: the client area is the whole window, and
// a maximised window shows all of its client area on its monitor. The frame
// comes back after GLFW's full screen took it, and stays away in full screen.
TEST(WindowChrome, TheFrameSizesTheWindowButTakesNoRoom) {
    TestWindow window(L"TRV Zode");
    ChromeState state = title_bar_areas(1440, 1);
    install(state);
    const auto style = [&] { return ::GetWindowLongPtrW(window.handle, GWL_STYLE); };
    EXPECT_EQ(style() & WS_THICKFRAME, WS_THICKFRAME);
    EXPECT_EQ(style() & WS_CAPTION, WS_CAPTION);
    RECT outer{};
    ::GetWindowRect(window.handle, &outer);
    EXPECT_EQ(outer.left, 100);
    EXPECT_EQ(outer.top, 50);
    EXPECT_EQ(outer.right - outer.left, 1440);
    EXPECT_EQ(outer.bottom - outer.top, 900);
    RECT client = client_rect(window.handle);
    EXPECT_EQ(client.right, 1440);
    EXPECT_EQ(client.bottom, 900);

    ::ShowWindow(window.handle, SW_MAXIMIZE);
    MONITORINFO monitor{.cbSize = sizeof(MONITORINFO)};
    ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromWindow(window.handle, MONITOR_DEFAULTTONEAREST), &monitor));
    POINT origin{0, 0};
    ::ClientToScreen(window.handle, &origin);
    client = client_rect(window.handle);
    EXPECT_EQ(origin.x, monitor.rcWork.left);
    EXPECT_EQ(origin.y, monitor.rcWork.top);
    EXPECT_EQ(client.right, monitor.rcWork.right - monitor.rcWork.left);
    EXPECT_EQ(client.bottom, monitor.rcWork.bottom - monitor.rcWork.top);
    ::ShowWindow(window.handle, SW_RESTORE);
    EXPECT_EQ(client_rect(window.handle).right, 1440);

    // Full screen: GLFW's plain popup style, which the chrome leaves, and no area of its own.
    ::SetWindowLongPtrW(window.handle, GWL_STYLE, WS_POPUP | WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX);
    state.fullscreen = true;
    install(state);
    EXPECT_EQ(style() & WS_THICKFRAME, 0);
    for (POINT at : {POINT{0, 0}, POINT{400, 24}, POINT{1372, 24}})
        EXPECT_EQ(::SendMessageW(window.handle, WM_NCHITTEST, 0, window.screen(at.x, at.y)), HTCLIENT);
    state.fullscreen = false;
    install(state);
    EXPECT_EQ(style() & WS_THICKFRAME, WS_THICKFRAME);
    EXPECT_EQ(client_rect(window.handle).right, 1440);
    EXPECT_EQ(::SendMessageW(window.handle, WM_NCHITTEST, 0, window.screen(400, 24)), HTCAPTION);
}

// Real input goes to the shared desktop, and what another window takes from
// it can leave the system's move loop waiting for a key that never comes. Past
// `limit` the watchdog fails the case and from then on ends every loop as
// Escape would; a process still here half a minute later is ended, so that the
// case fails within about a minute rather than at the test's timeout.
class InputWatchdog {
public:
    explicit InputWatchdog(std::chrono::seconds limit)
        : thread_([this, limit, owner = ::GetCurrentThreadId()](std::stop_token stop) {
              std::mutex mutex;
              std::unique_lock lock(mutex);
              const auto wait = [&](auto time) { return !wake_.wait_for(lock, stop, time, [] { return false; }) &&
                                                        !stop.stop_requested(); };
              if (!wait(limit)) return;
              ADD_FAILURE() << "the input did not end within " << limit.count() << " s";
              for (int second = 0; second < 30; ++second) {
                  // The loops take their thread's posted messages: a key down of
                  // Escape or a button release ends them.
                  ::PostThreadMessageW(owner, WM_KEYDOWN, VK_ESCAPE, 0);
                  ::PostThreadMessageW(owner, WM_LBUTTONUP, 0, 0);
                  if (!wait(std::chrono::seconds(1))) return;
              }
              std::fputs("the input's loop did not end: the test process ends\n", stderr);
              std::fflush(stderr);
              ::TerminateProcess(::GetCurrentProcess(), 3);
          }) {}

private:
    std::condition_variable_any wake_;
    std::jthread thread_;
};

// Input as a user gives it, from a thread of its own while this one runs the
// system's move or size loop; a pause before each event lets the loop take the
// one before.
std::jthread send_input_later(std::vector<INPUT> events) {
    return std::jthread([events = std::move(events)] {
        for (INPUT event : events) {
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            ::SendInput(1, &event, sizeof(INPUT));
        }
    });
}

INPUT mouse(DWORD flags, POINT at = {}) {
    INPUT in{.type = INPUT_MOUSE};
    // Absolute positions run from 0 to 65536 over the primary screen.
    const auto scale = [](LONG v, int side) { return static_cast<LONG>((std::int64_t{v} * 65536 + side - 1) / side); };
    in.mi.dx = scale(at.x, ::GetSystemMetrics(SM_CXSCREEN));
    in.mi.dy = scale(at.y, ::GetSystemMetrics(SM_CYSCREEN));
    in.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE;
    return in;
}

INPUT key(WORD code, bool up = false) {
    INPUT in{.type = INPUT_KEYBOARD};
    in.ki.wVk = code;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

std::vector<INPUT> keys(std::initializer_list<WORD> codes) {
    std::vector<INPUT> events;
    for (WORD code : codes) {
        events.push_back(key(code));
        events.push_back(key(code, true));
    }
    return events;
}

// Dispatches this thread's messages until `done` holds (or two seconds passed).
template <class Done>
bool pump_until(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
        if (done()) return true;
        ::Sleep(10);
    }
    return done();
}

RECT window_rect(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return r;
}

// The system's own move: a drag on the drag area, and "Переместить" and
// "Размер" of the window menu, which move and size by the arrow keys until
// Enter. The window follows and keeps its frame that takes no room.
TEST(WindowChrome, TheSystemMovesAndSizesTheWindow) {
    InputWatchdog watchdog(std::chrono::seconds(60));
    TestWindow window(L"TRV Zode");
    ChromeState state = title_bar_areas(1440, 1);
    install(state);
    ::SetForegroundWindow(window.handle);
    const RECT start = window_rect(window.handle);
    {
        POINT at{400, 24};
        ::ClientToScreen(window.handle, &at);
        const POINT to{at.x + 60, at.y + 40};
        auto input = send_input_later({mouse(MOUSEEVENTF_MOVE, at), mouse(MOUSEEVENTF_LEFTDOWN, at),
                                       mouse(MOUSEEVENTF_MOVE, POINT{at.x + 30, at.y + 20}),
                                       mouse(MOUSEEVENTF_MOVE, to), mouse(MOUSEEVENTF_LEFTUP, to)});
        EXPECT_TRUE(pump_until([&] { return window_rect(window.handle).left != start.left; }))
            << "the drag area's drag";
        input.join();
        pump_until([] { return false; });
    }
    const RECT dragged = window_rect(window.handle);
    EXPECT_EQ(dragged.left - start.left, 60);
    EXPECT_EQ(dragged.top - start.top, 40);
    EXPECT_EQ(dragged.right - dragged.left, 1440);

    struct Case {
        const char* what;
        UINT command;
        std::vector<INPUT> input;
        LONG dx, dy, dwidth, dheight;
    } cases[] = {
        {"Переместить", SC_MOVE, keys({VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_DOWN, VK_RETURN}), 24, 8, 0, 0},
        {"Размер", SC_SIZE, keys({VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RETURN}), 0, 0, 16, 0},
        {"Переместить, Escape", SC_MOVE, keys({VK_RIGHT, VK_RIGHT, VK_ESCAPE}), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RECT before = window_rect(window.handle);
        ASSERT_TRUE(show_system_menu([&](HMENU, POINT, HWND) { return c.command; }));
        auto input = send_input_later(c.input);
        // The posted command runs the system's loop inside the dispatch, until Enter.
        pump_until([&] { return false; });
        input.join();
        pump_until([] { return false; });
        const RECT after = window_rect(window.handle);
        EXPECT_EQ(after.left - before.left, c.dx);
        EXPECT_EQ(after.top - before.top, c.dy);
        EXPECT_EQ((after.right - after.left) - (before.right - before.left), c.dwidth);
        EXPECT_EQ((after.bottom - after.top) - (before.bottom - before.top), c.dheight);
        const RECT client = client_rect(window.handle);
        EXPECT_EQ(client.right, after.right - after.left);
        EXPECT_EQ(client.bottom, after.bottom - after.top);
    }
}

// A press and a release on the button maximise or restore; a release alone,
// or one after the press was cancelled, does nothing.
TEST(WindowChrome, APressAndAReleaseOnTheButtonToggleTheWindow) {
    TestWindow window(L"TRV Zode");
    ChromeState state;
    install_window_chrome(state, kButton);
    auto send = [&](UINT message, WPARAM wparam = HTMAXBUTTON) {
        return ::SendMessageW(window.handle, message, wparam, window.screen(1330, 20));
    };
    struct Case {
        const char* what;
        std::vector<UINT> messages;
        bool toggles;
    } cases[] = {
        {"press and release", {WM_NCLBUTTONDOWN, WM_NCLBUTTONUP}, true},
        {"release alone", {WM_NCLBUTTONUP}, false},
        {"press, cancel mode, release", {WM_NCLBUTTONDOWN, WM_CANCELMODE, WM_NCLBUTTONUP}, false},
        {"press, capture lost, release", {WM_NCLBUTTONDOWN, WM_CAPTURECHANGED, WM_NCLBUTTONUP}, false},
        {"press and release again", {WM_NCLBUTTONDOWN, WM_NCLBUTTONUP}, true},
        {"one press, two releases", {WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_NCLBUTTONUP}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool before = ::IsZoomed(window.handle);
        for (UINT m : c.messages) {
            const LRESULT result = send(m);
            if (m == WM_NCLBUTTONDOWN || m == WM_NCLBUTTONUP) EXPECT_EQ(result, 0);
        }
        EXPECT_EQ(::IsZoomed(window.handle) != before, c.toggles);
    }
    // A press elsewhere in the non-client area is the system's, and leaves the button alone.
    const bool before = ::IsZoomed(window.handle);
    send(WM_NCLBUTTONDOWN, HTNOWHERE);
    send(WM_NCLBUTTONUP);
    EXPECT_EQ(::IsZoomed(window.handle) != 0, before);
}

TEST(WindowChrome, OnlyTheVisibleApplicationWindowIsSubclassed) {
    struct Case {
        const wchar_t* title;
        bool visible;
        bool found;
    } cases[] = {
        {L"TRV Zode", true, true},
        {L"TRV Zode — предпросмотр", true, true},
        {L"TRV Zode", false, false},
        {L"Другое окно", true, false},
        {L"trv zode", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.title);
        TestWindow window(c.title, c.visible);
        EXPECT_EQ(app_window() == window.handle, c.found);
        ChromeState state;
        install_window_chrome(state, kButton);
        EXPECT_EQ(state.maximize_button, kButton);  // kept either way
        EXPECT_EQ(::GetPropW(window.handle, kChromeProperty) != nullptr, c.found);
        DWORD_PTR data = 0;
        EXPECT_EQ(subclassed(window.handle, &data), c.found);
        EXPECT_EQ(reinterpret_cast<void*>(data), ::GetPropW(window.handle, kChromeProperty));
    }
}

// Installed once per window however often the title bar reports, and gone with
// the window: a new window gets a chrome of its own.
TEST(WindowChrome, OneSubclassPerWindowUntilItIsDestroyed) {
    ChromeState state;
    void* first = nullptr;
    {
        TestWindow window(L"TRV Zode");
        for (int i = 0; i < 3; ++i) install_window_chrome(state, kButton);
        first = ::GetPropW(window.handle, kChromeProperty);
        ASSERT_NE(first, nullptr);
        install_window_chrome(state, PixelRect{0, 0, 10, 10});
        EXPECT_EQ(::GetPropW(window.handle, kChromeProperty), first);
        EXPECT_EQ(::SendMessageW(window.handle, WM_NCHITTEST, 0, window.screen(5, 5)), HTMAXBUTTON);
        EXPECT_EQ(::SendMessageW(window.handle, WM_NCHITTEST, 0, window.screen(1330, 20)), HTCLIENT);
    }
    TestWindow window(L"TRV Zode");
    install_window_chrome(state, kButton);
    EXPECT_NE(::GetPropW(window.handle, kChromeProperty), nullptr);
    EXPECT_EQ(::SendMessageW(window.handle, WM_NCHITTEST, 0, window.screen(1330, 20)), HTMAXBUTTON);
}

// The window's own system menu at the pointer; its choice is posted to the
// window as a system command, and a menu closed without one posts nothing.
TEST(WindowChrome, TheSystemMenuPostsTheChosenCommand) {
    TestWindow window(L"TRV Zode");
    for (UINT chosen : {UINT(SC_CLOSE), UINT(SC_MAXIMIZE), UINT(SC_MINIMIZE), UINT(SC_RESTORE), UINT(SC_MOVE), 0u}) {
        SCOPED_TRACE(chosen);
        window.posted.clear();
        HMENU seen = nullptr;
        POINT at{-1, -1};
        ASSERT_TRUE(show_system_menu([&](HMENU menu, POINT where, HWND owner) {
            seen = menu;
            at = where;
            EXPECT_EQ(owner, window.handle);
            return chosen;
        }));
        EXPECT_EQ(seen, ::GetSystemMenu(window.handle, FALSE));
        POINT cursor{};
        ::GetCursorPos(&cursor);
        EXPECT_EQ(at.x, cursor.x);
        EXPECT_EQ(at.y, cursor.y);
        EXPECT_EQ(window.commands(), chosen ? std::vector<WPARAM>{chosen} : std::vector<WPARAM>{});
    }
}

TEST(WindowChrome, NothingHappensWithoutTheWindow) {
    TestWindow other(L"Другое окно");
    bool tracked = false;
    EXPECT_FALSE(show_system_menu([&](HMENU, POINT, HWND) {
        tracked = true;
        return UINT(SC_CLOSE);
    }));
    EXPECT_FALSE(tracked);
    EXPECT_TRUE(other.commands().empty());
}

}  // namespace
}  // namespace zode::platform::win
