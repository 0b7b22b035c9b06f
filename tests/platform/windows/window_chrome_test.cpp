#include "platform/windows/chrome.hpp"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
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
