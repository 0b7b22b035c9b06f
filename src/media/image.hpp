#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "platform/screenshot.hpp"

namespace zode::media {

// A decoded picture: 8-bit RGBA, straight alpha, rows top to bottom.
using RgbaImage = platform::Picture;

// Decodes a PNG, JPEG or BMP recognised by its signature, within fixed size and memory limits.
Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace zode::media
