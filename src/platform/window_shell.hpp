#pragma once

// The window: GLFW 3.3, an OpenGL 3.3 core context and Dear ImGui 1.86. The
// loop waits for events and draws a frame only on input, on a repaint request
// or at a time the application asked for (plus the few frames ImGui needs to
// settle after input); an idle window draws nothing. Keys, mouse buttons and
// text reach ImGui through a queue (platform/input_queue.hpp), a frame for
// each change it could not tell apart from the one before.

#include <imgui.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/repaint.hpp"
#include "platform/window_chrome.hpp"
#include "platform/screenshot.hpp"

struct GLFWwindow;

namespace zode::platform {

inline constexpr std::string_view kWindowTitle = "TRV Zode";
// Reverse-domain application id; the window's WM_CLASS on X11.
inline constexpr std::string_view kApplicationId = "org.trv_zode.Verdalio";

// The pointer shape the frame wants; Toolkit leaves it to ImGui's own wish.
enum class CursorWish { Toolkit, Arrow, Hand, Text, ResizeHorizontal, ResizeVertical, ResizeNwse, ResizeNesw };

// What one frame learns from the window.
struct FrameInput {
    std::vector<std::filesystem::path> dropped;  // files dropped since the last frame, in order
    bool maximised = false;
    bool fullscreen = false;
    float width = 0;   // window size in points
    float height = 0;
    float points_to_pixels = 1;
    int max_texture_side = 0;               // the graphics device's largest texture side
    bool keyboard_move_resize = false;      // the window menu may offer a keyboard move and resize
    bool native_system_menu = false;        // the window menu is the system's (FrameOutput::system_menu)
    std::optional<Screenshot> screenshot;   // the picture asked for by an earlier frame
};

// What one frame asks of the window; carried out after the frame is drawn.
struct FrameOutput {
    bool close = false;
    bool minimise = false;
    bool toggle_maximise = false;            // maximise, or restore a maximised window
    std::optional<bool> fullscreen;          // true: enter, false: leave
    bool begin_move = false;                 // a system move with the pressed pointer
    std::optional<ResizeEdge> begin_resize;  // a system resize with the pressed pointer
    bool begin_keyboard_move = false;        // the window menu's "Переместить"
    bool begin_keyboard_resize = false;      // the window menu's "Размер"
    bool system_menu = false;                // open the system's window menu at the pointer
    bool screenshot = false;                 // read this frame back; the next frame gets it
    bool repaint = false;                    // another frame at once
    std::optional<double> repaint_after;     // another frame within this many seconds
    CursorWish cursor = CursorWish::Toolkit;
};

// Textures the application draws with ImGui::Image. Pixels are 8-bit RGBA,
// straight alpha, rows top first; filtering is linear.
class TextureStore {
public:
    virtual ~TextureStore() = default;
    virtual ImTextureID create(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) = 0;
    // Replaces the pixels in place (the size may change).
    virtual void update(ImTextureID texture, std::uint32_t width, std::uint32_t height,
                        std::span<const std::uint8_t> rgba) = 0;
    // Deleted once the frame that may still draw it has been rendered.
    virtual void release(ImTextureID texture) = 0;
};

// The application drawn in the window; the window calls it on the main thread.
class WindowApp {
public:
    virtual ~WindowApp() = default;
    // Draws one frame with ImGui (between NewFrame and Render).
    virtual FrameOutput frame(const FrameInput& input) = 0;
    // The colour the window is cleared with before drawing (straight RGBA, 0..1).
    virtual ImVec4 clear_colour() const { return ImVec4(8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 180 / 255.0f); }
};

// Where the loop is, readable from any thread: a test waits for an idle
// window by what the loop did, never by how long it was quiet.
struct LoopState {
    std::atomic<std::uint64_t> idle_waits{0};  // times it went to sleep with no frame and no time due
    std::atomic<bool> idle{false};             // asleep in such a wait now
};

// What the application gets when the window creates it.
struct WindowContext {
    RepaintHandle repaint;  // copies may go to job threads
    TextureStore& textures;
    float points_to_pixels = 1;
    int max_texture_side = 0;
    const LoopState* loop = nullptr;  // lives as long as the window
};

using AppCreator = std::function<Result<std::unique_ptr<WindowApp>>(WindowContext&)>;

struct WindowSettings {
    std::string title{kWindowTitle};
    std::string app_id{kApplicationId};
    std::optional<Picture> icon;  // the decoded application icon
    float width = 1440;  // inner size, points
    float height = 900;
    float min_width = 1120;
    float min_height = 740;
    bool decorated = false;  // the program draws its own title bar and frame
    bool centred = true;
};

// The native side of moving and resizing a window without system decorations
// (X11 _NET_WM_MOVERESIZE, the Windows system menu...). Each returns false when
// it could not start, and the window then follows the pointer itself.
struct WindowHooks {
    std::function<bool(GLFWwindow*)> begin_move;
    std::function<bool(GLFWwindow*, ResizeEdge)> begin_resize;
    // Shapes GLFW 3.3 lacks (the diagonal resize arrows); false leaves the arrow.
    std::function<bool(GLFWwindow*, CursorWish)> set_cursor;
    // Whether the keyboard move and resize below can run; asked when the
    // window opens and whenever it gains focus.
    std::function<bool(GLFWwindow*)> keyboard_move_resize;
    std::function<bool(GLFWwindow*)> begin_keyboard_move;
    std::function<bool(GLFWwindow*)> begin_keyboard_resize;
    // The system's own window menu at the pointer, its choice carried out by the system.
    std::function<bool(GLFWwindow*)> show_system_menu;
    // Called before the window and GLFW end: drops what the hooks made (cursors).
    std::function<void()> release;
};

// The hooks of this system's window layer (X11's on Linux, the Windows
// system menu and non-client areas on Windows).
WindowHooks native_window_hooks();

// The error the program reports for a failure of the window layer: the
// layer's own text as its only message.
Error wrap_gui_error(std::string_view failure);

// Opens the window, creates the application through `create` and runs the
// loop on the calling (main) thread until a frame asks to close or the system
// closes the window. Window, context and toolkit failures are wrap_gui_error
// values; an error of `create` is returned as it is.
Status run_window(const WindowSettings& settings, const WindowHooks& hooks, const AppCreator& create);

}  // namespace zode::platform
