#pragma once

// The native layer of the drawn window chrome on Windows. The application
// window (found among the thread's windows by its title) is subclassed once:
// the system's hit test names the drawn maximise button the maximise button,
// so that Windows 11 offers its snap layouts there and a click maximises or
// restores the window. The window's system menu opens at the pointer.
// Everything runs on the window's thread.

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
};

// The first visible window of this thread (enumerated by find_app_window) whose title begins with "TRV Zode"; null when none.
HWND app_window();

// Finds the window, subclasses it on first use and stores the rectangle.
// Nothing without a window; a failed subclass is tried again next time.
void install_native_chrome(PixelRect maximize_button);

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
