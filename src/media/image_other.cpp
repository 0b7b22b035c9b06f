// BMP through stb_image, kept to its own translation unit with nothing but
// the BMP reader built and every allocation charged to the decode's budget.

#include <algorithm>
#include <cstring>

#include "media/image_decoders.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 8192
#define STBI_MALLOC(bytes) ::zode::media::budget_malloc(bytes)
#define STBI_REALLOC(block, bytes) ::zode::media::budget_realloc(block, bytes)
#define STBI_FREE(block) ::zode::media::budget_free(block)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace zode::media {

static_assert(STBI_MAX_DIMENSIONS == kImageSideLimit);

namespace {

std::unexpected<Error> stb_failure() {
    const char* reason = stbi_failure_reason();
    return fail(std::string(reason ? reason : "unknown image type"));
}

// stb reads zeros past the end of the data; read through these callbacks, a
// read that finds nothing left tells that the file was cut short.
struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool overran = false;
};

int read_bytes(void* user, char* out, int size) {
    auto& reader = *static_cast<Reader*>(user);
    std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(size, 0)), reader.bytes.size() - reader.at);
    if (count == 0 && size > 0) reader.overran = true;
    if (count) std::memcpy(out, reader.bytes.data() + reader.at, count);
    reader.at += count;
    return static_cast<int>(count);
}

void skip_bytes(void* user, int count) {
    auto& reader = *static_cast<Reader*>(user);
    auto left = static_cast<long long>(reader.bytes.size() - reader.at);
    if (count > left) reader.overran = true;
    reader.at += static_cast<std::size_t>(std::clamp<long long>(count, -static_cast<long long>(reader.at), left));
}

int at_end(void* user) {
    auto& reader = *static_cast<Reader*>(user);
    return reader.at >= reader.bytes.size();
}

constexpr stbi_io_callbacks kCallbacks{read_bytes, skip_bytes, at_end};

}  // namespace

Result<RgbaImage> decode_other(std::span<const std::uint8_t> bytes) {
    int width = 0, height = 0, channels = 0;
    // The header, where the size limit is checked, before any pixel.
    Reader header{.bytes = bytes};
    if (!stbi_info_from_callbacks(&kCallbacks, &header, &width, &height, &channels)) return stb_failure();
    if (width > STBI_MAX_DIMENSIONS || height > STBI_MAX_DIMENSIONS) return fail(std::string("too large"));
    // stb accepts a header with no rows or no columns; there is nothing to show.
    if (width <= 0 || height <= 0) return fail(std::string("empty"));
    std::size_t picture_bytes = std::size_t(width) * std::size_t(height) * 4;
    if (!DecodeBudget::current()->take(picture_bytes)) return fail(std::string("outofmem"));

    Reader reader{.bytes = bytes};
    stbi_uc* pixels = stbi_load_from_callbacks(&kCallbacks, &reader, &width, &height, &channels, 4);
    if (!pixels) return stb_failure();
    if (reader.overran) {
        stbi_image_free(pixels);
        return fail(std::string("outofdata"));
    }
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.pixels.assign(pixels, pixels + picture_bytes);
    stbi_image_free(pixels);
    return image;
}

}  // namespace zode::media
