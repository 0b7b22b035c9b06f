#include "platform/window_chrome.hpp"

#include "platform/windows/chrome.hpp"

#include <commctrl.h>
#include <windowsx.h>

#include <array>

#include "platform/window_shell.hpp"

namespace zode::platform {

namespace win {

namespace {

constexpr std::wstring_view kAppTitle = L"TRV Zode";

// comctl32 is loaded when the chrome is first installed: imported, it costs
// every command seconds of start-up under Wine.
struct Subclassing {
    decltype(&::SetWindowSubclass) set = nullptr;
    decltype(&::RemoveWindowSubclass) remove = nullptr;
    decltype(&::DefSubclassProc) forward = nullptr;
};

const Subclassing* subclassing() {
    static const Subclassing loaded = [] {
        Subclassing s;
        if (HMODULE dll = ::LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            s.set = reinterpret_cast<decltype(s.set)>(::GetProcAddress(dll, "SetWindowSubclass"));
            s.remove = reinterpret_cast<decltype(s.remove)>(::GetProcAddress(dll, "RemoveWindowSubclass"));
            s.forward = reinterpret_cast<decltype(s.forward)>(::GetProcAddress(dll, "DefSubclassProc"));
        }
        return s;
    }();
    return loaded.set && loaded.remove && loaded.forward ? &loaded : nullptr;
}

BOOL CALLBACK find_app_window(HWND window, LPARAM out) {
    std::array<wchar_t, 256> title{};
    ::GetWindowTextW(window, title.data(), 255);
    if (::IsWindowVisible(window) && std::wstring_view(title.data()).starts_with(kAppTitle)) {
        *reinterpret_cast<HWND*>(out) = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND app_window() {
    HWND found = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), &find_app_window, reinterpret_cast<LPARAM>(&found));
    return found;
}

LRESULT hit_test_code(ChromeHit hit) noexcept {
    switch (hit.area) {
        case ChromeArea::Client: return HTCLIENT;
        case ChromeArea::MaximizeButton: return HTMAXBUTTON;
        case ChromeArea::Caption: return HTCAPTION;
        case ChromeArea::Resize: break;
    }
    switch (hit.edge) {
        case ResizeEdge::NorthWest: return HTTOPLEFT;
        case ResizeEdge::North: return HTTOP;
        case ResizeEdge::NorthEast: return HTTOPRIGHT;
        case ResizeEdge::East: return HTRIGHT;
        case ResizeEdge::SouthEast: return HTBOTTOMRIGHT;
        case ResizeEdge::South: return HTBOTTOM;
        case ResizeEdge::SouthWest: return HTBOTTOMLEFT;
        case ResizeEdge::West: return HTLEFT;
    }
    return HTCLIENT;
}

namespace {

// A caption and a sizing frame: the system's move, size, snap, maximise and
// window-menu handling. The maximise box keeps the menu's "Развернуть" and
// the double click enabled.
constexpr LONG_PTR kFrameStyle = WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX;

void keep_frame(HWND window, bool fullscreen) {
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    if (fullscreen || (style & kFrameStyle) == kFrameStyle) return;
    ::SetWindowLongPtrW(window, GWL_STYLE, style | kFrameStyle);
    // The non-client area is measured anew, to nothing: the window keeps its size.
    ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                   SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

}  // namespace

void install_native_chrome(const ChromeState& areas) {
    HWND window = app_window();
    if (!window) return;
    auto* state = static_cast<NativeChrome*>(::GetPropW(window, kChromeProperty));
    if (!state) {
        const Subclassing* api = subclassing();
        if (!api) return;
        state = new NativeChrome{};
        if (!api->set(window, chrome_subclass_proc, kChromeSubclassId, reinterpret_cast<DWORD_PTR>(state))) {
            delete state;
            return;
        }
        ::SetPropW(window, kChromeProperty, state);
    }
    const PixelRect& button = areas.maximize_button;
    state->rect = RECT{button.left, button.top, button.right, button.bottom};
    state->areas = areas;
    keep_frame(window, areas.fullscreen);
}

LRESULT CALLBACK chrome_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                      DWORD_PTR data) {
    auto* state = reinterpret_cast<NativeChrome*>(data);
    switch (message) {
        case WM_NCHITTEST: {
            POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            ::MapWindowPoints(nullptr, window, &at, 1);
            if (!state->areas.fullscreen && ::PtInRect(&state->rect, at)) return HTMAXBUTTON;
            RECT client{};
            ::GetClientRect(window, &client);
            if (!::PtInRect(&client, at)) break;
            return hit_test_code(chrome_hit(state->areas, at.x, at.y, client.right, client.bottom,
                                            ::IsZoomed(window) != 0));
        }
        case WM_NCCALCSIZE: {
            if (!wparam) break;
            // The whole window is client area: the frame only sizes. A
            // maximised window reaches past its monitor by the frame; its
            // client area is what the monitor shows of it.
            auto& proposed = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0];
            if (::IsZoomed(window)) {
                MONITORINFO monitor{.cbSize = sizeof(MONITORINFO)};
                if (::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
                    ::IntersectRect(&proposed, &proposed, &monitor.rcWork);
            }
            return 0;
        }
        case WM_NCLBUTTONDOWN:
            if (wparam != HTMAXBUTTON) break;
            state->pressed = 1;
            return 0;
        case WM_NCLBUTTONUP:
            if (wparam != HTMAXBUTTON) break;
            if (state->pressed) ::ShowWindow(window, ::IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE);
            state->pressed = 0;
            return 0;
        case WM_CANCELMODE:
        case WM_CAPTURECHANGED: state->pressed = 0; break;
        case WM_NCDESTROY:
            ::RemovePropW(window, kChromeProperty);
            subclassing()->remove(window, chrome_subclass_proc, id);
            delete state;
            break;
        default: break;
    }
    // Installed, so the functions were found.
    return subclassing()->forward(window, message, wparam, lparam);
}

UINT track_system_menu(HMENU menu, POINT at, HWND window) {
    return static_cast<UINT>(
        ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr));
}

bool show_system_menu(const MenuTracker& track) {
    HWND window = app_window();
    if (!window) return false;
    POINT at{};
    ::GetCursorPos(&at);
    HMENU menu = ::GetSystemMenu(window, FALSE);
    if (!menu) return true;
    if (const UINT command = track(menu, at, window)) ::PostMessageW(window, WM_SYSCOMMAND, command, 0);
    return true;
}

}  // namespace win

void install_window_chrome(ChromeState& state, PixelRect maximize_button) noexcept {
    state.maximize_button = maximize_button;
    win::install_native_chrome(state);
}

// The system moves and sizes the window over the areas its hit test names;
// a move the title bar asks for all the same (before the chrome is in place)
// is the system's too (the pointer is handed to it until the button is
// released); the window menu is the system's own.
WindowHooks native_window_hooks() {
    WindowHooks hooks;
    hooks.begin_move = [](GLFWwindow*) {
        HWND window = win::app_window();
        if (!window) return false;
        POINT at{};
        ::GetCursorPos(&at);
        ::ReleaseCapture();
        // Returns once the button is up; the window never saw that release.
        ::SendMessageW(window, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, MAKELPARAM(at.x, at.y));
        ::GetCursorPos(&at);
        ::ScreenToClient(window, &at);
        ::PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        return true;
    };
    hooks.show_system_menu = [](GLFWwindow*) { return win::show_system_menu(); };
    return hooks;
}

}  // namespace zode::platform
