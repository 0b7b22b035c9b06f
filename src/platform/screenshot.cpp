#include "platform/screenshot.hpp"

#include <spng.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <climits>

#include "core/ascii.hpp"
#include "core/path_text.hpp"
#include "platform/files.hpp"

namespace zode::platform {
namespace {

enum class Format { Png, Jpeg, Bmp };

// Collects the encoder's output in 8 KiB and writes each full buffer; the
// first failure is kept and later output dropped.
struct BufferedWriter {
    File file;
    std::array<std::uint8_t, 8192> buffer{};
    std::size_t used = 0;
    Status status;

    void put(const std::uint8_t* data, std::size_t size) {
        while (size > 0 && status) {
            std::size_t n = std::min(size, buffer.size() - used);
            std::copy_n(data, n, buffer.begin() + static_cast<std::ptrdiff_t>(used));
            used += n;
            data += n;
            size -= n;
            if (used == buffer.size()) flush();
        }
    }
    void flush() {
        if (!status || used == 0) return;
        status = write_all(file, BytesView(reinterpret_cast<const char*>(buffer.data()), used));
        used = 0;
    }
};

void write_callback(void* context, void* data, int size) {
    static_cast<BufferedWriter*>(context)->put(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size));
}

int write_stream(spng_ctx*, void* context, void* data, std::size_t size) {
    static_cast<BufferedWriter*>(context)->put(static_cast<const std::uint8_t*>(data), size);
    return 0;
}

// PNG through libspng and zlib: several times faster than stb's own deflate
// on a window's picture, and as small. Rows go unfiltered: a window is mostly
// flat colour, which deflate packs better as it is, and trying every filter
// on every row cost more than the compression itself.
bool encode_png(BufferedWriter& writer, const Screenshot& picture) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) return false;
    spng_ihdr header{};
    header.width = picture.width;
    header.height = picture.height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int rc = spng_set_png_stream(ctx, write_stream, &writer);
    if (rc == 0) rc = spng_set_ihdr(ctx, &header);
    if (rc == 0) rc = spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
    if (rc == 0) rc = spng_encode_image(ctx, picture.rgba.data(), picture.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    spng_ctx_free(ctx);
    return rc == 0;
}

}  // namespace

Status write_screenshot(const std::filesystem::path& path, const Screenshot& picture) {
    const std::string extension = ascii_lower(path_to_utf8(path.extension()));
    Format format;
    if (extension == ".png") format = Format::Png;
    else if (extension == ".jpg" || extension == ".jpeg") format = Format::Jpeg;
    else if (extension == ".bmp") format = Format::Bmp;
    else return fail_f("Неподдерживаемый формат снимка: {}", path_to_utf8(path.extension()));

    if (picture.width == 0 || picture.height == 0 || picture.width > INT_MAX / 4 || picture.height > INT_MAX ||
        picture.rgba.size() != std::size_t{picture.width} * picture.height * 4)
        return fail("Снимок окна пуст или повреждён");

    BufferedWriter writer;
    auto file = open_truncated(path, 0644, /*follow_links=*/true);
    if (!file) return fail("Не удалось записать снимок окна", std::move(file).error());
    writer.file = std::move(*file);

    const int w = static_cast<int>(picture.width);
    const int h = static_cast<int>(picture.height);
    int encoded = 0;
    switch (format) {
        case Format::Png:
            encoded = encode_png(writer, picture);
            break;
        case Format::Jpeg:
            encoded = stbi_write_jpg_to_func(write_callback, &writer, w, h, 4, picture.rgba.data(), 75);
            break;
        case Format::Bmp:
            encoded = stbi_write_bmp_to_func(write_callback, &writer, w, h, 4, picture.rgba.data());
            break;
    }
    writer.flush();
    if (!writer.status) return fail("Не удалось записать снимок окна", writer.status.error());
    if (!encoded) return fail("Не удалось закодировать снимок окна");
    if (auto closed = close_file(writer.file); !closed) return fail("Не удалось записать снимок окна", closed.error());
    return {};
}

}  // namespace zode::platform
