#include "media/image.hpp"

namespace zode::media {

Result<RgbaImage> decode_image(std::span<const std::uint8_t>) { return fail("Декодер изображений не собран"); }

}  // namespace zode::media
