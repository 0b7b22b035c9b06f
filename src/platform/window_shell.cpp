/*
 * Runs the application's single GLFW window with ImGui on OpenGL 3.3. Session::open sets up GLFW,
 * the window, the GL context, ImGui with its two backends, and the fonts. run drives an
 * event-driven loop that draws a frame only when input, a repaint request, a deadline or the
 * settle count calls for one, and close tears everything down in reverse. GLFW callbacks reach the
 * per-window Shell through the window's user pointer; they flag input and queue keys, buttons and
 * text, which hand_input_to_imgui replays into ImGui at the start of each frame. Each frame's
 * FrameOutput then drives the cursor, full screen, maximise, native or self-run drags and the
 * system menu.
 */
#include "platform/window_shell.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
// Windows' GL/gl.h stops at OpenGL 1.1.
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif
#ifndef GL_R8
#define GL_R8 0x8229
#endif
#ifndef GL_TEXTURE_SWIZZLE_RGBA
#define GL_TEXTURE_SWIZZLE_RGBA 0x8E46
#endif
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

#include "platform/fonts.hpp"
#include "platform/frame_wishes.hpp"
#include "platform/input_queue.hpp"

namespace zode::platform {
namespace {

// Frames drawn after the last input so that ImGui's hover, activation and
// auto-size state settles before the window goes idle.
constexpr int kSettleFrames = 2;

// GLFW reports failures through a callback, possibly from another thread
// (glfwPostEmptyEvent); the last text is kept for the error value.
std::mutex glfw_error_mutex;
// Only the latest message survives; glfw_failure empties it on reading, so an old message is not
// reported for a later failure.
std::string glfw_error_text;

// A null description stores an empty text, which glfw_failure treats as no message.
void on_glfw_error(int, const char* description) {
    std::lock_guard lock(glfw_error_mutex);
    glfw_error_text = description ? description : "";
}

// Takes the latest GLFW text under the lock and falls back to the caller's text when GLFW reported
// none.
Error glfw_failure(std::string_view fallback) {
    std::string text;
    {
        std::lock_guard lock(glfw_error_mutex);
        text = std::exchange(glfw_error_text, std::string());
    }
    return wrap_gui_error(text.empty() ? fallback : text);
}

// GL texture names travel in ImGui's pointer-sized ID through uintptr_t; to_gl reverses it
// exactly, since a GLuint fits.
ImTextureID to_id(GLuint texture) { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)); }
GLuint to_gl(ImTextureID texture) { return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(texture)); }

// Owns the application's RGBA textures, keyed by GL name together with their size. release only
// queues the name; draw_frame calls delete_released after rendering, and delete_all drops
// everything at shutdown.
class GlTextures final : public TextureStore {
public:
    ImTextureID create(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) override {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Clamping keeps linear filtering from blending in texels of the opposite border.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // When rgba is short, upload passes no pixels, giving storage of the right size without
        // reading past the span.
        upload(width, height, rgba);
        // Recorded so update can tell an in-place refresh from a reallocation.
        sizes_[texture] = {width, height};
        return to_id(texture);
    }

    void update(ImTextureID id, std::uint32_t width, std::uint32_t height,
                std::span<const std::uint8_t> rgba) override {
        GLuint texture = to_gl(id);
        auto found = sizes_.find(texture);
        // Unknown ids (released or never made) and buffers shorter than width × height × 4 bytes
        // are ignored.
        if (found == sizes_.end() || rgba.size() < std::size_t{width} * height * 4) return;
        glBindTexture(GL_TEXTURE_2D, texture);
        // Tightly packed RGBA rows are always a multiple of 4 bytes; row length 0 means each row
        // is exactly width pixels.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        // Same size: overwrite in place. Otherwise glTexImage2D reallocates the storage and the
        // new size is recorded.
        if (found->second == std::pair{width, height}) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                            GL_UNSIGNED_BYTE, rgba.data());
        } else {
            upload(width, height, rgba);
            found->second = {width, height};
        }
    }

    void release(ImTextureID id) override {
        // Only names still tracked are queued, so releasing one id twice queues a single deletion.
        if (sizes_.erase(to_gl(id))) released_.push_back(to_gl(id));
    }

    // After the frame that last drew them has been rendered.
    void delete_released() {
        if (released_.empty()) return;
        glDeleteTextures(static_cast<GLsizei>(released_.size()), released_.data());
        released_.clear();
    }

    void delete_all() {
        // Every live texture joins the queue and is deleted at once; nothing is drawn after this.
        for (auto& [texture, size] : sizes_) released_.push_back(texture);
        sizes_.clear();
        delete_released();
    }

private:
    static void upload(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
        // Same length check as update; a short buffer still allocates storage, but uploads no
        // pixels.
        const bool complete = rgba.size() >= std::size_t{width} * height * 4;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, complete ? rgba.data() : nullptr);
    }

    // Live textures and their width and height, the source of truth for update and release.
    std::map<GLuint, std::pair<std::uint32_t, std::uint32_t>> sizes_;
    // Names waiting for delete_released.
    std::vector<GLuint> released_;
};

// The font atlas goes to the device one byte a pixel, read as white with
// that byte as alpha: what the GL backend's own upload gives after widening
// the atlas to RGBA, without the fourfold fresh memory here and in the
// driver. The atlas's pixels are freed once uploaded.
GLuint upload_font_atlas(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    // One-byte rows can have any length, so the unpack alignment must be 1; at 4, an atlas width
    // not a multiple of 4 would skew the rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    // Text draw commands carry this ID; the CPU copy is freed next, and draw_frame deletes the
    // returned name when the atlas is rebuilt.
    atlas.SetTexID(to_id(texture));
    atlas.ClearTexData();
    return texture;
}

// A move or resize the window carries out itself, following the pointer
// while the left button stays down, when no native hook took it.
struct PointerDrag {
    // Set by start_drag, cleared by follow_drag once the left button is no longer held.
    bool active = false;
    std::optional<ResizeEdge> edge;  // none: a move
    double start_x = 0, start_y = 0;  // pointer, screen coordinates
    // Window position and size when the drag began; each step is computed from these and the total
    // pointer offset, never accumulated.
    int x = 0, y = 0, width = 0, height = 0;
};

// State shared by the GLFW callbacks and the Session, reached through the window's user pointer,
// so it has to live as long as the window does.
struct Shell {
    GLFWwindow* window = nullptr;
    const WindowHooks* hooks = nullptr;
    // Set by every callback; run clears it, draws a frame and restarts the settle count.
    bool input_seen = false;
    InputQueue input;  // keys, buttons and text not yet handed to ImGui
    bool buttons[ImGuiMouseButton_COUNT] = {};  // as handed to ImGui
    // Where the last motion read put the pointer, in window coordinates;
    // none once the window has moved under it.
    std::optional<std::array<double, 2>> pointer;
    // Paths from drop events, handed to the next frame and then cleared.
    std::vector<std::filesystem::path> dropped;
    // Shared with the RepaintHandle's closure so that jobs on other threads can set it; run takes
    // it with an exchange.
    std::shared_ptr<std::atomic<bool>> repaint_asked = std::make_shared<std::atomic<bool>>(false);
    bool fullscreen = false;
    bool keyboard_move_resize = false;  // as the hooks last said
    // The windowed placement saved on entering full screen and restored on leaving it.
    int windowed_x = 0, windowed_y = 0, windowed_width = 0, windowed_height = 0;
    // Minimum size in pixels, used both as GLFW's size limit and as the floor of self-run resizes.
    int min_width_px = 0, min_height_px = 0;
    PointerDrag drag;
    std::optional<Screenshot> screenshot;
    // Standard cursors made on first use, keyed by GLFW shape, and destroyed in close.
    std::map<int, GLFWcursor*> cursors;
    // The cursor last set, so show_cursor calls into GLFW only when the wish changes.
    CursorWish shown_cursor = CursorWish::Arrow;
};

// Valid only once open has set the user pointer; every callback goes through this.
Shell& shell_of(GLFWwindow* window) { return *static_cast<Shell*>(glfwGetWindowUserPointer(window)); }

// Window position plus window-relative cursor gives screen coordinates, which stay correct while
// the window moves under the pointer during a drag.
void pointer_screen_position(GLFWwindow* window, double& x, double& y) {
    int wx = 0, wy = 0;
    glfwGetWindowPos(window, &wx, &wy);
    glfwGetCursorPos(window, &x, &y);
    x += wx;
    y += wy;
}

void follow_drag(Shell& shell) {
    PointerDrag& drag = shell.drag;
    if (!drag.active) return;
    // No release event is needed: each motion checks the button, and the first motion with it up
    // ends the drag.
    if (glfwGetMouseButton(shell.window, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) {
        drag.active = false;
        return;
    }
    double px = 0, py = 0;
    pointer_screen_position(shell.window, px, py);
    // The offset from the press, rounded to whole pixels.
    const int dx = static_cast<int>(std::lround(px - drag.start_x));
    const int dy = static_cast<int>(std::lround(py - drag.start_y));
    if (!drag.edge) {
        // A move simply offsets the starting position.
        glfwSetWindowPos(shell.window, drag.x + dx, drag.y + dy);
        return;
    }
    const WindowRect start{drag.x, drag.y, drag.width, drag.height};
    // Passing the origin and the rounded offset gives follow_pointer_rect the same delta; dragging
    // the west edge 50 pixels right from x 100, width 1300 gives x 150, width 1250 when the
    // minimum allows it.
    const WindowRect r = follow_pointer_rect(start, drag.edge, {0, 0}, {dx, dy},
                                             SizeLimit{shell.min_width_px, shell.min_height_px});
    // The size is set first, and the position only when a west or north edge moved it, so an east
    // or south resize issues no move.
    glfwSetWindowSize(shell.window, r.width, r.height);
    if (r.x != start.x || r.y != start.y) glfwSetWindowPos(shell.window, r.x, r.y);
}

void start_drag(Shell& shell, std::optional<ResizeEdge> edge) {
    PointerDrag& drag = shell.drag;
    // Resets every field, so nothing from an earlier drag carries over.
    drag = PointerDrag{.active = true, .edge = edge};
    pointer_screen_position(shell.window, drag.start_x, drag.start_y);
    glfwGetWindowPos(shell.window, &drag.x, &drag.y);
    glfwGetWindowSize(shell.window, &drag.width, &drag.height);
}

void install_callbacks(GLFWwindow* window) {
    // ImGui's backend chains to these for the events it handles itself.
    glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { shell_of(w).input_seen = true; });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { shell_of(w).input_seen = true; });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) {
        Shell& shell = shell_of(w);
        shell.input_seen = true;
        // A window manager may have started or ended since the last look.
        if (focused && shell.hooks->keyboard_move_resize)
            shell.keyboard_move_resize = shell.hooks->keyboard_move_resize(w);
    });
    // These ImGui does not use.
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
        Shell& shell = shell_of(w);
        shell.input_seen = true;
        // Kept in window coordinates so that the button callback can stamp presses with it.
        shell.pointer = std::array{x, y};
        // Each motion event advances a self-run drag, if one is active.
        follow_drag(shell);
    });
    glfwSetWindowPosCallback(window, [](GLFWwindow* w, int, int) {
        Shell& shell = shell_of(w);
        shell.input_seen = true;
        // Once the window has moved, the stored window-relative position is stale, so the button
        // callback has to ask GLFW instead.
        shell.pointer.reset();
    });
    glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
        Shell& shell = shell_of(w);
        shell.input_seen = true;
        // Null entries are skipped; each path is built from UTF-8 bytes through char8_t, so
        // std::filesystem reads it as UTF-8.
        for (int i = 0; i < count; ++i)
            if (paths[i]) shell.dropped.emplace_back(std::u8string(reinterpret_cast<const char8_t*>(paths[i])));
    });
    // Size, framebuffer, refresh, maximise, iconify and scale changes only need a fresh frame
    // drawn.
    glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { shell_of(w).input_seen = true; });
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) { shell_of(w).input_seen = true; });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { shell_of(w).input_seen = true; });
    glfwSetWindowMaximizeCallback(window, [](GLFWwindow* w, int) { shell_of(w).input_seen = true; });
    glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int) { shell_of(w).input_seen = true; });
    glfwSetWindowContentScaleCallback(window, [](GLFWwindow* w, float, float) { shell_of(w).input_seen = true; });
}

// Installed over the backend's own: keys, buttons and text go through the
// queue, and the frame hands them to ImGui.
void install_input_callbacks(GLFWwindow* window) {
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int) {
        Shell& shell = shell_of(w);
        shell.input_seen = true;
        const double now = glfwGetTime();
        // A repeat is a new press: the system's own repeat of a held key, or on
        // X11 a quick release and press that GLFW takes for one. Its release
        // goes first, so that ImGui sees a press each time.
        if (action == GLFW_REPEAT)
            push_input(shell.input, {.kind = InputEvent::Kind::Key, .code = key, .down = false, .time = now});
        // Press and repeat both count as down, so a repeat yields a release and then a press with
        // the same time.
        push_input(shell.input, {.kind = InputEvent::Kind::Key, .code = key, .down = action != GLFW_RELEASE, .time = now});
    });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int) {
        Shell& shell = shell_of(w);
        shell.input_seen = true;
        // Presses and releases both record a position; any action other than a press counts as up.
        InputEvent event{.kind = InputEvent::Kind::Button, .code = button, .down = action == GLFW_PRESS,
                         .time = glfwGetTime()};
        // The press happened where the motion read before it left the
        // pointer; asking the server now gives where it went on to while
        // the program was busy.
        if (shell.pointer) {
            event.x = (*shell.pointer)[0];
            event.y = (*shell.pointer)[1];
        } else {
            // Without a stored position, GLFW is asked for the current one.
            glfwGetCursorPos(w, &event.x, &event.y);
        }
        push_input(shell.input, event);
    });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int c) {
        Shell& shell = shell_of(w);
        shell.input_seen = true;
        // Code points are queued as text and handed to ImGui in order with the keys.
        push_input(shell.input, {.kind = InputEvent::Kind::Text, .code = static_cast<int>(c), .time = glfwGetTime()});
    });
}

// What a frame took from the queue besides keys and text.
struct HandedInput {
    std::optional<ImVec2> pointer;  // where the last button change happened
    std::optional<double> time;     // when the last event arrived
};

// The next events of the queue into ImGui's key state and text; the buttons
// are kept for after the backend's frame, which reads them from the window.
HandedInput hand_input_to_imgui(Shell& shell) {
    // take_frame_input decides how many queued events this frame replays; run keeps drawing frames
    // while any remain queued.
    ImGuiIO& io = ImGui::GetIO();
    HandedInput handed;
    for (const InputEvent& event : take_frame_input(shell.input)) {
        handed.time = event.time;
        switch (event.kind) {
            case InputEvent::Kind::Key:
                // Codes outside KeysDown, such as GLFW_KEY_UNKNOWN (-1), are dropped.
                if (event.code >= 0 && event.code < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[event.code] = event.down;
                break;
            case InputEvent::Kind::Button:
                if (event.code >= 0 && event.code < IM_ARRAYSIZE(shell.buttons)) shell.buttons[event.code] = event.down;
                // Only the position of the last button event survives.
                handed.pointer = ImVec2(static_cast<float>(event.x), static_cast<float>(event.y));
                break;
            case InputEvent::Kind::Text: io.AddInputCharacter(static_cast<unsigned int>(event.code)); break;
        }
    }
    // Modifiers are derived from the replayed key state, so they match this frame's keys rather
    // than the live keyboard.
    io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
    return handed;
}

// The window's horizontal content scale; a non-positive value becomes 1.
float content_scale(GLFWwindow* window) {
    float x = 1, y = 1;
    glfwGetWindowContentScale(window, &x, &y);
    return x > 0 ? x : 1.0f;
}

// Wishes without a GLFW standard shape, the diagonals among them, get the arrow.
int standard_cursor(CursorWish wish) {
    switch (wish) {
        case CursorWish::Hand: return GLFW_HAND_CURSOR;
        case CursorWish::Text: return GLFW_IBEAM_CURSOR;
        case CursorWish::ResizeHorizontal: return GLFW_HRESIZE_CURSOR;
        case CursorWish::ResizeVertical: return GLFW_VRESIZE_CURSOR;
        default: return GLFW_ARROW_CURSOR;
    }
}

// ImGui cursors with no matching wish become the arrow.
CursorWish toolkit_cursor() {
    switch (ImGui::GetMouseCursor()) {
        case ImGuiMouseCursor_Hand: return CursorWish::Hand;
        case ImGuiMouseCursor_TextInput: return CursorWish::Text;
        case ImGuiMouseCursor_ResizeEW: return CursorWish::ResizeHorizontal;
        case ImGuiMouseCursor_ResizeNS: return CursorWish::ResizeVertical;
        case ImGuiMouseCursor_ResizeNWSE: return CursorWish::ResizeNwse;
        case ImGuiMouseCursor_ResizeNESW: return CursorWish::ResizeNesw;
        default: return CursorWish::Arrow;
    }
}

void show_cursor(Shell& shell, CursorWish wish) {
    // Toolkit defers to the cursor ImGui wants this frame.
    if (wish == CursorWish::Toolkit) wish = toolkit_cursor();
    if (wish == shell.shown_cursor) return;
    shell.shown_cursor = wish;
    const bool diagonal = wish == CursorWish::ResizeNwse || wish == CursorWish::ResizeNesw;
    // Diagonals go to the platform hook first; when the hook is absent or refuses, the standard
    // cursor is used, which for a diagonal is the arrow.
    if (diagonal && shell.hooks->set_cursor && shell.hooks->set_cursor(shell.window, wish)) return;
    const int shape = standard_cursor(wish);
    // A reference into the map, so a newly made cursor stays there for reuse.
    GLFWcursor*& cursor = shell.cursors[shape];
    if (!cursor) cursor = glfwCreateStandardCursor(shape);
    glfwSetCursor(shell.window, cursor);
}

void set_fullscreen(Shell& shell, bool on) {
    if (on == shell.fullscreen) return;
    if (on) {
        GLFWmonitor* monitor = glfwGetPrimaryMonitor();
        const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
        // Without a primary monitor or video mode the request is ignored, and full screen stays
        // off.
        if (!mode) return;
        glfwGetWindowPos(shell.window, &shell.windowed_x, &shell.windowed_y);
        glfwGetWindowSize(shell.window, &shell.windowed_width, &shell.windowed_height);
        // Covers the primary monitor at its current video mode, after saving the windowed
        // placement.
        glfwSetWindowMonitor(shell.window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
    } else {
        // Back to the placement saved on entering, with no refresh-rate demand.
        glfwSetWindowMonitor(shell.window, nullptr, shell.windowed_x, shell.windowed_y, shell.windowed_width,
                             shell.windowed_height, GLFW_DONT_CARE);
    }
    shell.fullscreen = on;
}

Screenshot read_back(int width, int height) {
    Screenshot picture;
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.rgba.resize(std::size_t{picture.width} * picture.height * 4);
    // Four-byte RGBA rows are tightly packed at alignment 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
    // OpenGL gives the bottom row first.
    const std::size_t row = std::size_t{picture.width} * 4;
    // Swaps rows in pairs from both ends: height 4 swaps rows 0/3 and 1/2, and the middle row of
    // an odd height stays. draw_frame calls this only with a positive framebuffer size.
    for (std::size_t top = 0, bottom = picture.height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(picture.rgba.begin() + static_cast<std::ptrdiff_t>(top * row),
                         picture.rgba.begin() + static_cast<std::ptrdiff_t>((top + 1) * row),
                         picture.rgba.begin() + static_cast<std::ptrdiff_t>(bottom * row));
    return picture;
}

// Sizes in points for ImGui: GLFW gives screen coordinates, which are pixels
// on X11 and Windows.
void scale_io_to_points(GLFWwindow* window, float factor) {
    ImGuiIO& io = ImGui::GetIO();
    int w = 0, h = 0, fw = 0, fh = 0;
    glfwGetWindowSize(window, &w, &h);
    glfwGetFramebufferSize(window, &fw, &fh);
    // Framebuffer pixels per window coordinate; 1 when the window has no width.
    const float pixels_per_coordinate = w > 0 ? static_cast<float>(fw) / static_cast<float>(w) : 1.0f;
    // A framebuffer 2400 pixels wide on a window 2400 coordinates wide at factor 2 gives 1 pixel
    // and 0.5 points per coordinate, so DisplaySize is 1200 points.
    const float points_per_coordinate = pixels_per_coordinate / factor;
    io.DisplaySize = ImVec2(static_cast<float>(w) * points_per_coordinate, static_cast<float>(h) * points_per_coordinate);
    // ImGui's renderer multiplies point coordinates by this to reach framebuffer pixels.
    io.DisplayFramebufferScale = ImVec2(factor, factor);
    // -FLT_MAX marks an unknown pointer position, which must stay unscaled.
    if (io.MousePos.x > -FLT_MAX && io.MousePos.y > -FLT_MAX)
        io.MousePos = ImVec2(io.MousePos.x * points_per_coordinate, io.MousePos.y * points_per_coordinate);
    // An event-driven loop may draw two frames within one clock tick.
    if (io.DeltaTime <= 0) io.DeltaTime = 1e-5f;
}

// Owns everything open sets up, with each step flagged as it succeeds, so that close, which the
// destructor also runs, can undo a partly finished open.
class Session {
public:
    ~Session() { close(); }

    Status open(const WindowSettings& settings, const WindowHooks& hooks) {
        // Set before glfwInit so that a failing init leaves its text for glfw_failure.
        glfwSetErrorCallback(on_glfw_error);
        if (!glfwInit()) return std::unexpected(glfw_failure("Не удалось запустить оконную систему"));
        glfw_ = true;
        shell_.hooks = &hooks;

        // The primary monitor's horizontal scale turns the settings' point sizes into pixels
        // before a window exists; it is 1 without a monitor or with a non-positive scale.
        float factor = 1;
        if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
            float y = 1;
            glfwGetMonitorContentScale(monitor, &factor, &y);
            if (factor <= 0) factor = 1;
        }
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        glfwWindowHint(GLFW_DECORATED, settings.decorated ? GLFW_TRUE : GLFW_FALSE);
        // Created hidden and shown only at the end of open, once the context and fonts are ready.
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHintString(GLFW_X11_CLASS_NAME, settings.app_id.c_str());
        glfwWindowHintString(GLFW_X11_INSTANCE_NAME, settings.app_id.c_str());
        // A width of 1200 at factor 1.5 gives 1800 pixels.
        const int width = static_cast<int>(std::lround(settings.width * factor));
        const int height = static_cast<int>(std::lround(settings.height * factor));
        shell_.window = glfwCreateWindow(width, height, settings.title.c_str(), nullptr, nullptr);
        if (!shell_.window) return std::unexpected(glfw_failure("Не удалось создать окно"));
        // Set before any callback is installed, since every callback reaches the Shell through it.
        glfwSetWindowUserPointer(shell_.window, &shell_);

        shell_.min_width_px = static_cast<int>(std::lround(settings.min_width * factor));
        shell_.min_height_px = static_cast<int>(std::lround(settings.min_height * factor));
        // Only a minimum is imposed; the same pixel sizes limit self-run resizes.
        glfwSetWindowSizeLimits(shell_.window, shell_.min_width_px, shell_.min_height_px, GLFW_DONT_CARE,
                                GLFW_DONT_CARE);
        // The icon is used only when its buffer holds exactly width × height × 4 bytes.
        if (settings.icon && settings.icon->width > 0 &&
            settings.icon->rgba.size() == std::size_t{settings.icon->width} * settings.icon->height * 4) {
            GLFWimage image{static_cast<int>(settings.icon->width), static_cast<int>(settings.icon->height),
                            const_cast<unsigned char*>(settings.icon->rgba.data())};
            glfwSetWindowIcon(shell_.window, 1, &image);
        }
        if (settings.centred) {
            if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
                int x = 0, y = 0, w = 0, h = 0;
                glfwGetMonitorWorkarea(monitor, &x, &y, &w, &h);
                // Centred in the work area with integer halves, so an odd leftover pixel falls to
                // the right or bottom.
                if (w > 0 && h > 0) glfwSetWindowPos(shell_.window, x + (w - width) / 2, y + (h - height) / 2);
            }
        }
        glfwMakeContextCurrent(shell_.window);
        // One swap per display refresh.
        glfwSwapInterval(1);
        // Needs the current context; the value reaches the app through WindowContext and each
        // FrameInput.
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_side_);

        // Installed before ImGui's GLFW backend, which with its second argument true chains to the
        // callbacks already set.
        install_callbacks(shell_.window);
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        imgui_ = true;
        ImGuiIO& io = ImGui::GetIO();
        // No ImGui settings or log files are written.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        // The cursor is set after each frame, from the frame's wish.
        io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange | ImGuiConfigFlags_NavEnableKeyboard;
        // A held key repeats through the system's repeats only (see the key callback).
        io.KeyRepeatDelay = std::numeric_limits<float>::max();
        // A failure here or later leaves the flags set so far, and close undoes exactly those
        // steps.
        if (!ImGui_ImplGlfw_InitForOpenGL(shell_.window, true))
            return std::unexpected(wrap_gui_error("Не удалось подключить окно к интерфейсу"));
        glfw_backend_ = true;
        // Must follow the backend's init; set earlier, these would be replaced by the backend's
        // own key, button and char callbacks.
        install_input_callbacks(shell_.window);
        if (!ImGui_ImplOpenGL3_Init("#version 330 core"))
            return std::unexpected(wrap_gui_error("Не удалось подготовить отрисовку OpenGL"));
        gl_backend_ = true;
        // The backend's objects are made while the atlas holds only ImGui's
        // small default font, so that its widening upload costs nothing; the
        // interface fonts then replace that texture with their own.
        if (!ImGui_ImplOpenGL3_CreateDeviceObjects())
            return std::unexpected(wrap_gui_error("Не удалось подготовить отрисовку OpenGL"));
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        // The window's own scale, which can differ from the monitor factor used for the initial
        // size.
        factor_ = content_scale(shell_.window);
        if (auto fonts = build_fonts(*io.Fonts, factor_); !fonts)
            return std::unexpected(wrap_gui_error(fonts.error().short_text()));
        // The atlas now holds the interface fonts, uploaded at one byte per pixel.
        font_texture_ = upload_font_atlas(*io.Fonts);

        // Jobs wake the loop; the flag tells a repaint from other wake-ups.
        std::shared_ptr<std::atomic<bool>> asked = shell_.repaint_asked;
        // glfwPostEmptyEvent wakes a waiting run loop from any thread; the flag tells run that
        // this wake-up wants a frame.
        repaint_ = RepaintHandle([asked] {
            asked->store(true);
            glfwPostEmptyEvent();
        });
        glfwShowWindow(shell_.window);
        // Asked once the window is shown; focus changes ask again.
        if (hooks.keyboard_move_resize) shell_.keyboard_move_resize = hooks.keyboard_move_resize(shell_.window);
        return {};
    }

    Status run(const AppCreator& create) {
        WindowContext context{.repaint = repaint_, .textures = textures_, .points_to_pixels = factor_,
                              .max_texture_side = max_texture_side_, .loop = &loop_};
        auto created = create(context);
        if (!created) return std::unexpected(std::move(created).error());
        app_ = std::move(*created);
        // A null app without an error ends the run successfully with no frame drawn.
        if (!app_) return {};

        bool frame_due = true;
        // Extra frames still owed after the last input.
        int settle = kSettleFrames;
        constexpr double kNever = std::numeric_limits<double>::infinity();
        double deadline = kNever;  // glfwGetTime of a frame asked for
        while (!glfwWindowShouldClose(shell_.window)) {
            if (frame_due || settle > 0) {
                // While a frame is due or settling, events are only polled, never waited for.
                glfwPollEvents();
            } else if (deadline != kNever) {
                // With a deadline, waits at most until it; a deadline already past gives a zero
                // timeout.
                glfwWaitEventsTimeout(std::max(0.0, deadline - glfwGetTime()));
            } else {
                // With nothing pending it sleeps until any event, marking the loop idle and
                // counting the waits in loop_, which the app sees through WindowContext.
                loop_.idle = true;
                loop_.idle_waits.fetch_add(1);
                glfwWaitEvents();
                loop_.idle = false;
            }
            // Any input makes a frame due and restarts the settle count.
            if (std::exchange(shell_.input_seen, false)) {
                frame_due = true;
                settle = kSettleFrames;
            }
            if (shell_.repaint_asked->exchange(false)) frame_due = true;
            // The frame asked for has come due; the deadline is spent.
            if (glfwGetTime() >= deadline) {
                frame_due = true;
                deadline = kNever;
            }
            // A close requested during event handling ends the loop without drawing another frame.
            if (glfwWindowShouldClose(shell_.window)) break;
            if (!frame_due && settle == 0) continue;
            // Settle frames count down only when nothing else asked for the frame: one input gives
            // its own frame plus two settle frames, and then the loop waits.
            if (!frame_due) --settle;
            frame_due = false;

            FrameOutput output = draw_frame();
            // A repaint wish from elsewhere is merged with the frame's own delay, and the shorter
            // one wins.
            if (auto wish = take_repaint_wish()) output.repaint_after = std::min(output.repaint_after.value_or(*wish), *wish);
            // Asked repaints, screenshots and events still queued all keep frames coming without
            // waiting.
            if (output.repaint || output.screenshot || !shell_.input.events.empty()) frame_due = true;
            // Deadlines only ever move earlier; a negative delay counts as now.
            if (output.repaint_after)
                deadline = std::min(deadline, glfwGetTime() + std::max(0.0, *output.repaint_after));
            // Window actions run after the frame is drawn and swapped.
            carry_out(output);
        }
        return {};
    }

    void close() {
        // Jobs may still hold copies; from here on their requests do nothing.
        repaint_.close();
        // The app goes before its textures are deleted, and only an app that existed can have made
        // any.
        if (app_) {
            app_.reset();
            textures_.delete_all();
        }
        // The font texture is this file's own, not the GL backend's.
        if (font_texture_) glDeleteTextures(1, &font_texture_);
        font_texture_ = 0;
        // Both backends shut down before the ImGui context they live in.
        if (gl_backend_) ImGui_ImplOpenGL3_Shutdown();
        if (glfw_backend_) ImGui_ImplGlfw_Shutdown();
        if (imgui_) ImGui::DestroyContext();
        gl_backend_ = glfw_backend_ = imgui_ = false;
        for (auto& [shape, cursor] : shell_.cursors) glfwDestroyCursor(cursor);
        shell_.cursors.clear();
        // The hooks release while GLFW is still up and the window still exists.
        if (glfw_ && shell_.hooks && shell_.hooks->release) shell_.hooks->release();
        if (shell_.window) glfwDestroyWindow(shell_.window);
        shell_.window = nullptr;
        // Every step is guarded and reset, so close may follow a failed open and run again from
        // the destructor.
        if (glfw_) glfwTerminate();
        glfw_ = false;
    }

private:
    FrameOutput draw_frame() {
        const float factor = content_scale(shell_.window);
        // On a scale change the fonts are rebuilt at the new factor; the old texture is replaced
        // only when the build succeeded, otherwise it stays.
        if (factor != factor_) {
            factor_ = factor;
            if (build_fonts(*ImGui::GetIO().Fonts, factor_)) {
                glDeleteTextures(1, &font_texture_);
                font_texture_ = upload_font_atlas(*ImGui::GetIO().Fonts);
            }
        }
        FrameInput input;
        // Each drop is handed to exactly one frame.
        input.dropped = std::exchange(shell_.dropped, {});
        input.maximised = glfwGetWindowAttrib(shell_.window, GLFW_MAXIMIZED) != 0;
        input.fullscreen = shell_.fullscreen;
        input.points_to_pixels = factor_;
        input.max_texture_side = max_texture_side_;
        input.keyboard_move_resize = shell_.keyboard_move_resize;
        input.native_system_menu = static_cast<bool>(shell_.hooks->show_system_menu);
        // A picture read back by an earlier frame is handed over once.
        input.screenshot = std::exchange(shell_.screenshot, std::nullopt);

        // Queued events reach ImGui before the backends' NewFrame.
        const HandedInput handed = hand_input_to_imgui(shell_);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        // The replayed button state overrides whatever the GLFW backend read from the window.
        std::copy(std::begin(shell_.buttons), std::end(shell_.buttons), io.MouseDown);
        if (handed.pointer) io.MousePos = *handed.pointer;
        // A frame that replays queued events runs at their time, so that two
        // clicks read from one busy moment still make a double click.
        const double now = std::max(clock_, handed.time.value_or(glfwGetTime()));
        // now never falls below clock_, so DeltaTime is never negative; a zero delta is raised in
        // scale_io_to_points.
        io.DeltaTime = static_cast<float>(now - clock_);
        clock_ = now;
        // After the backend's NewFrame, which fills DisplaySize and MousePos in window
        // coordinates, both are converted to points.
        scale_io_to_points(shell_.window, factor_);
        // The app gets the display size in points.
        input.width = ImGui::GetIO().DisplaySize.x;
        input.height = ImGui::GetIO().DisplaySize.y;
        ImGui::NewFrame();
        FrameOutput output = app_->frame(input);
        ImGui::Render();

        int fw = 0, fh = 0;
        glfwGetFramebufferSize(shell_.window, &fw, &fh);
        // A zero-sized framebuffer, as when minimised, skips drawing and swapping, though the
        // frame's ImGui work already ran.
        if (fw > 0 && fh > 0) {
            const ImVec4 clear = app_->clear_colour();
            glViewport(0, 0, fw, fh);
            glClearColor(clear.x, clear.y, clear.z, clear.w);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            // Read after rendering and before the swap, from the back buffer that holds this
            // frame.
            if (output.screenshot) shell_.screenshot = read_back(fw, fh);
            glfwSwapBuffers(shell_.window);
        }
        // Textures released during the frame are deleted only now, after the draw data that may
        // use them has been rendered.
        textures_.delete_released();
        // The cursor follows this frame's wish, since ImGui was told not to change it.
        show_cursor(shell_, output.cursor);
        return output;
    }

    void carry_out(const FrameOutput& output) {
        GLFWwindow* window = shell_.window;
        if (output.close) glfwSetWindowShouldClose(window, GLFW_TRUE);
        if (output.fullscreen) set_fullscreen(shell_, *output.fullscreen);
        // Maximise and restore are ignored in full screen.
        if (output.toggle_maximise && !shell_.fullscreen) {
            if (glfwGetWindowAttrib(window, GLFW_MAXIMIZED)) glfwRestoreWindow(window);
            else glfwMaximizeWindow(window);
        }
        if (output.minimise) glfwIconifyWindow(window);
        if (output.begin_move && !shell_.fullscreen) {
            // A native hook gets the first chance; when it is missing or returns false, the window
            // follows the pointer itself through follow_drag.
            if (!(shell_.hooks->begin_move && shell_.hooks->begin_move(window))) start_drag(shell_, std::nullopt);
        }
        if (output.begin_resize && !shell_.fullscreen) {
            if (!(shell_.hooks->begin_resize && shell_.hooks->begin_resize(window, *output.begin_resize)))
                start_drag(shell_, output.begin_resize);
        }
        // Keyboard move and resize have no fallback without a hook.
        if (output.begin_keyboard_move && !shell_.fullscreen && shell_.hooks->begin_keyboard_move)
            shell_.hooks->begin_keyboard_move(window);
        if (output.begin_keyboard_resize && !shell_.fullscreen && shell_.hooks->begin_keyboard_resize)
            shell_.hooks->begin_keyboard_resize(window);
        // The native menu is shown only when a hook provides it; FrameInput tells the app whether
        // one exists.
        if (output.system_menu && shell_.hooks->show_system_menu) shell_.hooks->show_system_menu(window);
    }

    Shell shell_;
    GlTextures textures_;
    std::unique_ptr<WindowApp> app_;
    RepaintHandle repaint_;
    float factor_ = 1;
    double clock_ = 0;  // the time ImGui was last given
    int max_texture_side_ = 0;
    GLuint font_texture_ = 0;
    LoopState loop_;
    // Which setup steps have succeeded, so close undoes only those.
    bool glfw_ = false, imgui_ = false, glfw_backend_ = false, gl_backend_ = false;
};

}  // namespace

// Turns a GLFW or ImGui setup failure text into an Error.
Error wrap_gui_error(std::string_view failure) { return Error(std::string(failure)); }

// The Session is local to the call, so its destructor runs close on every way out, after a failed
// open as much as after run.
Status run_window(const WindowSettings& settings, const WindowHooks& hooks, const AppCreator& create) {
    Session session;
    ZODE_TRY(session.open(settings, hooks));
    return session.run(create);
}

}  // namespace zode::platform
