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

void install_native_chrome(PixelRect maximize_button) {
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
        // The system menu's "Развернуть" and a double click stay enabled although the window has no caption.
        ::SetWindowLongPtrW(window, GWL_STYLE, ::GetWindowLongPtrW(window, GWL_STYLE) | WS_MAXIMIZEBOX);
    }
    state->rect = RECT{maximize_button.left, maximize_button.top, maximize_button.right, maximize_button.bottom};
}

LRESULT CALLBACK chrome_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                      DWORD_PTR data) {
    auto* state = reinterpret_cast<NativeChrome*>(data);
    switch (message) {
        case WM_NCHITTEST: {
            POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            ::MapWindowPoints(nullptr, window, &at, 1);
            if (::PtInRect(&state->rect, at)) return HTMAXBUTTON;
            break;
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
    win::install_native_chrome(maximize_button);
}

// The drawn title bar's move is the system's (the pointer is handed to it until
// the button is released); resizing follows the pointer in the shell, the
// window having no sizing frame; the window menu is the system's own.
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
