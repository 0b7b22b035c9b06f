#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace zode::media {

// A decoded picture: 8-bit RGBA, straight alpha, rows top to bottom.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width × height × 4
};

// Decodes a PNG, JPEG or BMP recognised by its signature, within fixed size and memory limits.
Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace zode::media
