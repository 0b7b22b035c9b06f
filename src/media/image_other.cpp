// BMP through stb_image, kept to its own translation unit with nothing but
// the BMP reader built and every allocation charged to the decode's budget.

#include <algorithm>
#include <cstring>
#include <vector>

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

std::uint32_t little_endian(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// stb takes the colour of a palette index past the palette's end from its own
// uninitialised stack: such a picture would show stray memory, different at
// each decode. A palette shorter than its bit depth can index is padded here
// with black entries, as other readers show those pixels. stb counts the
// palette of the old OS/2 header four entries short of what the file holds,
// so there it is always short and cannot be mended: refused.
Result<std::vector<std::uint8_t>> with_full_palette(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> copy;
    constexpr std::size_t kFileHeader = 14;
    if (bytes.size() < kFileHeader + 16 || bytes[0] != 'B' || bytes[1] != 'M') return copy;
    const std::uint32_t offset = little_endian(bytes, 10, 4);
    const std::uint32_t header = little_endian(bytes, 14, 4);
    const bool os2 = header == 12;
    const std::uint32_t bits = little_endian(bytes, os2 ? 24 : 28, 2);
    if (bits != 1 && bits != 4 && bits != 8) return copy;
    // The palette size as stb works it out from where the pixels start.
    const long long room = static_cast<long long>(offset) - static_cast<long long>(kFileHeader) -
                           static_cast<long long>(os2 ? 24 : header);
    // Pixels said to start inside the header: stb would read no palette at all.
    if (room < 0) return fail(std::string("bad offset"));
    const long long entry = os2 ? 3 : 4;
    const long long given = room / entry;
    const long long wanted = 1LL << bits;
    if (given == 0 || given >= wanted) return copy;  // stb refuses an empty palette itself
    if (os2) return fail(std::string("short palette"));
    const std::size_t end = kFileHeader + header + static_cast<std::size_t>(given * entry);
    if (end > bytes.size()) return copy;
    const auto added = static_cast<std::uint32_t>((wanted - given) * entry);
    copy.assign(bytes.begin(), bytes.end());
    copy.insert(copy.begin() + static_cast<std::ptrdiff_t>(end), added, std::uint8_t{0});
    for (int i = 0; i < 4; ++i) copy[10 + i] = static_cast<std::uint8_t>((offset + added) >> (8 * i));
    return copy;
}

}  // namespace

Result<RgbaImage> decode_other(std::span<const std::uint8_t> original) {
    auto padded = with_full_palette(original);
    if (!padded) return std::unexpected(std::move(padded).error());
    const std::span<const std::uint8_t> bytes = padded->empty() ? original : std::span<const std::uint8_t>(*padded);
    int width = 0, height = 0, channels = 0;
    // The header, where the size limit is checked, before any pixel.
    Reader header{.bytes = bytes};
    if (!stbi_info_from_callbacks(&kCallbacks, &header, &width, &height, &channels)) return stb_failure();
    if (width > STBI_MAX_DIMENSIONS || height > STBI_MAX_DIMENSIONS) return fail(std::string("too large"));
    // stb accepts a header with no rows or no columns; there is nothing to show.
    if (width <= 0 || height <= 0) return fail(std::string("empty"));
    std::size_t picture_bytes = std::size_t(width) * std::size_t(height) * 4;
    if (!DecodeBudget::current()->take(platform::picture_memory_footprint(picture_bytes))) return fail(std::string("outofmem"));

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
    image.rgba.assign(pixels, pixels + picture_bytes);
    stbi_image_free(pixels);
    return image;
}

}  // namespace zode::media
