#include "media/image.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include "media/image_decoders.hpp"

namespace zode::media {

namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<std::uint8_t, 3> kJpegSignature{0xFF, 0xD8, 0xFF};

}  // namespace

Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes) {
    // The image jobs take turns: together they never hold more than one
    // decode's limit, however many pictures arrive at once.
    static std::mutex turn;
    const std::lock_guard lock(turn);
    DecodeBudget budget;
    if (starts_with(bytes, kPngSignature)) return decode_png(bytes);
    if (starts_with(bytes, kJpegSignature)) return decode_jpeg(bytes);
    return decode_other(bytes);
}

}  // namespace zode::media
