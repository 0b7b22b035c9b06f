#pragma once

// Where the window's pictures go. The model never touches the graphics device:
// the GL shell implements this, tests use a fake.

#include <cstdint>
#include <span>
#include <string_view>

namespace zode::gui {

// 0 is no texture.
using TextureId = std::uint64_t;

// A picture's size in pixels, kept beside its texture for fitting it into a rectangle.
struct TextureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const TextureSize&, const TextureSize&) = default;
};

class TextureStore {
public:
    virtual ~TextureStore() = default;
    // A new texture from 8-bit RGBA rows, top row first, linear filtering.
    virtual TextureId create_rgba(std::string_view name, std::uint32_t width, std::uint32_t height,
                                  std::span<const std::uint8_t> pixels) = 0;
    // New content for a texture (video pictures), possibly of another size.
    virtual void update_rgba(TextureId id, std::uint32_t width, std::uint32_t height,
                             std::span<const std::uint8_t> pixels) = 0;
    virtual void release(TextureId id) = 0;
    // The largest width or height the device accepts.
    virtual std::uint32_t max_texture_side() const = 0;
};

}  // namespace zode::gui
