#pragma once

// A private X server (Xvfb) for window tests, optionally with a window
// manager (openbox). DISPLAY is set to it while it lives.

#include <sys/types.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace zode::test {

class XDisplay {
public:
    // Starts Xvfb with one screen of `width` × `height`; when it cannot be
    // started, ok() is false (the test skips).
    XDisplay(int width = 2560, int height = 1600);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    [[nodiscard]] bool ok() const { return xvfb_ > 0; }
    [[nodiscard]] const std::string& name() const { return name_; }

    // Starts openbox and waits until it manages the screen; false when it
    // cannot be started.
    bool start_window_manager();
    void stop_window_manager();

private:
    pid_t xvfb_ = -1;
    pid_t window_manager_ = -1;
    std::string name_;
    std::optional<std::string> previous_display_;
};

// Runs xdotool with `args` on the current DISPLAY; false when it failed.
bool xdotool(const std::string& args);

// The colour (red, green, blue) the screen of the current DISPLAY shows at a
// point; none when it cannot be read.
std::optional<std::array<int, 3>> screen_colour(int x, int y);

// Writes what the screen of the current DISPLAY shows (".png", ...): kept
// when a test of the real window fails, to see what it showed.
bool write_screen_picture(const std::filesystem::path& file);

}  // namespace zode::test
