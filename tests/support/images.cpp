#include "support/images.hpp"

#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace zode::test {

RawPicture photo_like(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    RawPicture picture{.width = width, .height = height, .channels = 3, .bit_depth = 8, .samples = {}};
    picture.samples.resize(std::size_t{width} * height * 3);
    std::minstd_rand random(seed);
    std::uint8_t* p = picture.samples.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x, p += 3) {
            double wave = 0.5 + 0.25 * std::sin(x * 0.003 + y * 0.002) + 0.2 * std::sin(x * 0.021) * std::cos(y * 0.017);
            int noise = static_cast<int>(random() % 7) - 3;
            p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(wave * 255) + noise, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>((1 - wave) * 200) + noise, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(x * 255.0 / width) + noise, 0, 255));
        }
    }
    return picture;
}

RawPicture solid(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixel) {
    RawPicture picture{.width = width, .height = height, .channels = static_cast<int>(pixel.size()),
                       .bit_depth = 8, .samples = {}};
    picture.samples.reserve(std::size_t{width} * height * pixel.size());
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
        picture.samples.insert(picture.samples.end(), pixel.begin(), pixel.end());
    return picture;
}

std::string encode_png(const RawPicture& picture, int level) {
    static constexpr std::uint8_t kColourTypes[] = {0, SPNG_COLOR_TYPE_GRAYSCALE, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA,
                                                    SPNG_COLOR_TYPE_TRUECOLOR, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA};
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
    spng_ihdr header{};
    header.width = picture.width;
    header.height = picture.height;
    header.bit_depth = static_cast<std::uint8_t>(picture.bit_depth);
    header.color_type = kColourTypes[picture.channels];
    spng_set_ihdr(ctx, &header);
    int rc = spng_encode_image(ctx, picture.samples.data(), picture.samples.size(), SPNG_FMT_PNG,
                               SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    int error = 0;
    auto* data = static_cast<char*>(spng_get_png_buffer(ctx, &size, &error));
    spng_ctx_free(ctx);
    if (rc || error || !data) throw std::runtime_error(std::string("PNG encoding: ") + spng_strerror(rc ? rc : error));
    std::string png(data, size);
    std::free(data);
    return png;
}

std::string encode_jpeg(const RawPicture& picture, int quality, bool progressive) {
    tjhandle handle = tjInitCompress();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    int format = picture.channels == 1 ? TJPF_GRAY : picture.channels == 4 ? TJPF_CMYK : TJPF_RGB;
    int flags = progressive ? TJFLAG_PROGRESSIVE : 0;
    int rc = tjCompress2(handle, picture.samples.data(), static_cast<int>(picture.width), 0,
                         static_cast<int>(picture.height), format, &data, &size,
                         picture.channels == 1 ? TJSAMP_GRAY : TJSAMP_420, quality, flags);
    std::string message = rc ? tjGetErrorStr2(handle) : "";
    tjDestroy(handle);
    if (rc) throw std::runtime_error("JPEG encoding: " + message);
    std::string jpeg(reinterpret_cast<char*>(data), size);
    tjFree(data);
    return jpeg;
}

void put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

std::string encode_bmp(const RawPicture& picture) {
    bool alpha = picture.channels == 4;
    std::uint32_t pixel_bytes = alpha ? 4 : 3;
    std::uint32_t row_bytes = (picture.width * pixel_bytes + 3) / 4 * 4;
    std::uint32_t header_bytes = alpha ? 14 + 108 : 14 + 40;
    std::string out = "BM";
    put32(out, header_bytes + row_bytes * picture.height);
    put32(out, 0);
    put32(out, header_bytes);
    put32(out, header_bytes - 14);  // BITMAPINFOHEADER, or BITMAPV4HEADER for the alpha masks
    put32(out, picture.width);
    put32(out, picture.height);
    put16(out, 1);
    put16(out, pixel_bytes * 8);
    put32(out, alpha ? 3 : 0);  // BI_BITFIELDS or BI_RGB
    put32(out, row_bytes * picture.height);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    if (alpha) {
        put32(out, 0x00FF0000);
        put32(out, 0x0000FF00);
        put32(out, 0x000000FF);
        put32(out, 0xFF000000);
        put32(out, 0x73524742);  // 'sRGB'
        out.append(48, '\0');
    }
    for (std::uint32_t row = picture.height; row-- > 0;) {
        const std::uint8_t* p = picture.samples.data() + std::size_t{row} * picture.width * picture.channels;
        std::string line;
        for (std::uint32_t x = 0; x < picture.width; ++x, p += picture.channels) {
            line.push_back(static_cast<char>(p[2]));
            line.push_back(static_cast<char>(p[1]));
            line.push_back(static_cast<char>(p[0]));
            if (alpha) line.push_back(static_cast<char>(p[3]));
        }
        line.resize(row_bytes, '\0');
        out += line;
    }
    return out;
}

std::string with_jpeg_size(std::string jpeg, std::uint16_t width, std::uint16_t height) {
    for (std::size_t i = 2; i + 9 < jpeg.size();) {
        auto marker = static_cast<std::uint8_t>(jpeg[i + 1]);
        std::size_t length = (static_cast<std::uint8_t>(jpeg[i + 2]) << 8) | static_cast<std::uint8_t>(jpeg[i + 3]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 0xFF);
            return jpeg;
        }
        i += 2 + length;
    }
    throw std::runtime_error("no SOF marker");
}

std::vector<std::uint8_t> bytes_of(const std::string& data) { return {data.begin(), data.end()}; }

}  // namespace zode::test
