#pragma once

// The pictures a preview test takes one after another in the real window
// under Xvfb, written beside the test program for a person to look at.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/window_shell.hpp"

namespace zode::test {

struct PreviewShots {
    enum class Step { Same, Next, Done };

    std::size_t count = 0;  // pictures in all
    std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::size_t shot = 0;  // the one being drawn
    int frames = 0;        // frames drawn of it
    std::vector<std::filesystem::path> written;

    // Starts a frame. When the frame brings the screenshot of `shot`, writes
    // it as `name` and moves to the next: Next, or Done after the last one,
    // when the window is to close.
    Step begin_frame(const platform::FrameInput& input, std::string_view name);
    // Whether this frame asks for the screenshot: the eighth of a shot, once
    // its layout has settled.
    [[nodiscard]] bool want_screenshot() const { return frames == 8; }
};

// Every picture written, each large enough to hold a drawn window.
void expect_all_written(const PreviewShots& shots);

}  // namespace zode::test
