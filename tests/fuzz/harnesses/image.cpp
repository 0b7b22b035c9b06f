// Image decoding (PNG, JPEG, BMP): a decoded picture holds exactly its pixels,
// and the same bytes decode the same way twice.
#include "fuzz/harness.hpp"
#include "media/image.hpp"

ZODE_FUZZ_TARGET(image) {
    using namespace zode;
    using namespace zode::fuzz;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    auto image = media::decode_image(bytes);
    if (!image) return false;
    check(image->width > 0 && image->height > 0, "an empty picture: {}×{}", image->width, image->height);
    check(image->rgba.size() == std::size_t{image->width} * image->height * 4, "{} bytes for {}×{} pixels",
          image->rgba.size(), image->width, image->height);
    auto again = media::decode_image(bytes);
    check(again && again->width == image->width && again->height == image->height && again->rgba == image->rgba,
          "the same bytes decoded differently");
    return true;
}
