#pragma once

// The native layer of the drawn window chrome on Windows. The application
// window (found among the thread's windows by its title) is subclassed once
// and given a sizing frame whose non-client area is nothing, so that it looks
// as before while the system's hit test answers the drawn areas: the resize
// borders and the drag area (the system moves, sizes, snaps and maximises the
// window itself), and the drawn maximise button, so that Windows 11 offers its
// snap layouts there and a click maximises or restores the window. The
// window's system menu opens at the pointer. Everything runs on the window's
// thread.

#include <windows.h>

#include <cstdint>
#include <functional>

#include "platform/window_chrome.hpp"

namespace zode::platform::win {

// The state attached to the window as this property and given to the subclass.
inline constexpr const wchar_t* kChromeProperty = L"VerdalioChrome";
// "VERD", the first letter in the top byte.
inline constexpr UINT_PTR kChromeSubclassId = (UINT_PTR{'V'} << 24) | (UINT_PTR{'E'} << 16) | (UINT_PTR{'R'} << 8) | 'D';

struct NativeChrome {
    RECT rect{};          // the maximise button in client pixels, as last reported
    std::uint8_t pressed = 0;  // a primary press began on it and was neither released nor cancelled
    ChromeState areas;    // the rest of the title bar, as last reported
};

// The hit-test code of an area.
LRESULT hit_test_code(ChromeHit hit) noexcept;

// The first visible window of this thread (enumerated by find_app_window) whose title begins with "TRV Zode"; null when none.
HWND app_window();

// Finds the window, subclasses it on first use and stores the areas. Nothing
// without a window; a failed subclass is tried again next time. The sizing
// frame is given back whenever it was taken (GLFW restores its own styles
// after full screen); in full screen the window keeps none.
void install_native_chrome(const ChromeState& areas);

// The subclass procedure (standard subclass arguments; `data` is the NativeChrome).
LRESULT CALLBACK chrome_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                      DWORD_PTR data);

// Shows a popup menu at a screen point and gives the chosen command (0: none).
using MenuTracker = std::function<UINT(HMENU menu, POINT at, HWND window)>;
UINT track_system_menu(HMENU menu, POINT at, HWND window);

// Opens the window's system menu at the pointer and posts the chosen command
// to the window as a system command. False when there is no window.
bool show_system_menu(const MenuTracker& track = track_system_menu);

}  // namespace zode::platform::win
