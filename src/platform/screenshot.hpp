#pragma once

// A picture of the window as the graphics device drew it, and its file.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/error.hpp"
#include "platform/picture_memory.hpp"

namespace zode::platform {

// 8-bit RGBA pixels, rows top first: a screenshot at the window's pixel
// size, or the window's icon.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PictureBytes rgba;  // width × height × 4
};
using Screenshot = Picture;

// Writes the picture in the format the path's extension names (".png",
// ".jpg"/".jpeg" at quality 75, ".bmp", any letter case), creating or
// truncating the file and writing it through an 8 KiB buffer. Another
// extension, or a failed write, is an error.
Status write_screenshot(const std::filesystem::path& path, const Screenshot& picture);

}  // namespace zode::platform
