#include "support/icon_file.hpp"

#include <spng.h>

#include <cmath>
#include <stdexcept>

#include "support/le_bytes.hpp"

namespace zode::test {

namespace {

std::uint32_t get16(const std::string& s, std::size_t at) {
    return static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1])) << 8);
}

std::uint32_t get32(const std::string& s, std::size_t at) { return get16(s, at) | (get16(s, at + 2) << 16); }

}  // namespace

RawPicture shrink_rgba(const RawPicture& picture, std::uint32_t side) {
    if (picture.channels != 4 || picture.bit_depth != 8 || picture.width != picture.height)
        throw std::invalid_argument("shrink_rgba takes a square 8-bit RGBA picture");
    const std::uint32_t n = picture.width;
    const double scale = static_cast<double>(n) / side;
    // How much of source row (or column) i falls into target cell t.
    auto coverage = [&](std::uint32_t t, std::uint32_t i) {
        const double lo = std::max(t * scale, static_cast<double>(i));
        const double hi = std::min((t + 1) * scale, static_cast<double>(i + 1));
        return std::max(0.0, hi - lo);
    };
    RawPicture out{.width = side, .height = side, .channels = 4, .bit_depth = 8, .samples = {}};
    out.samples.resize(std::size_t{side} * side * 4);
    for (std::uint32_t ty = 0; ty < side; ++ty) {
        const auto y0 = static_cast<std::uint32_t>(std::floor(ty * scale));
        const auto y1 = std::min(n, static_cast<std::uint32_t>(std::ceil((ty + 1) * scale)));
        for (std::uint32_t tx = 0; tx < side; ++tx) {
            const auto x0 = static_cast<std::uint32_t>(std::floor(tx * scale));
            const auto x1 = std::min(n, static_cast<std::uint32_t>(std::ceil((tx + 1) * scale)));
            double sum[4] = {0, 0, 0, 0};
            for (std::uint32_t y = y0; y < y1; ++y) {
                const double wy = coverage(ty, y);
                for (std::uint32_t x = x0; x < x1; ++x) {
                    const double w = wy * coverage(tx, x);
                    const std::uint8_t* p = &picture.samples[(std::size_t{y} * n + x) * 4];
                    const double a = w * p[3];
                    for (int c = 0; c < 3; ++c) sum[c] += a * p[c];
                    sum[3] += a;
                }
            }
            std::uint8_t* q = &out.samples[(std::size_t{ty} * side + tx) * 4];
            const double area = scale * scale;
            for (int c = 0; c < 3; ++c)
                q[c] = sum[3] > 0 ? static_cast<std::uint8_t>(std::lround(sum[c] / sum[3])) : 0;
            q[3] = static_cast<std::uint8_t>(std::lround(sum[3] / area));
        }
    }
    return out;
}

RawPicture decode_png_rgba(const std::string& png) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr header{};
    std::size_t size = 0;
    int rc = spng_get_ihdr(ctx, &header);
    if (!rc) rc = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    RawPicture out{.width = header.width, .height = header.height, .channels = 4, .bit_depth = 8, .samples = {}};
    out.samples.resize(size);
    if (!rc) rc = spng_decode_image(ctx, out.samples.data(), size, SPNG_FMT_RGBA8, 0);
    spng_ctx_free(ctx);
    if (rc) throw std::runtime_error(std::string("PNG decoding: ") + spng_strerror(rc));
    return out;
}

std::string build_icon_file(const RawPicture& picture) {
    std::vector<std::string> images;
    for (std::uint32_t side : kIconSizes) images.push_back(encode_png(shrink_rgba(picture, side), 9));
    std::string out;
    append_le16(out, 0);  // reserved
    append_le16(out, 1);  // an icon
    append_le16(out, static_cast<std::uint32_t>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::uint32_t side = kIconSizes[i];
        out.push_back(static_cast<char>(side % 256));  // 256 is written as 0
        out.push_back(static_cast<char>(side % 256));
        out.push_back(0);  // no palette
        out.push_back(0);
        append_le16(out, 1);   // planes
        append_le16(out, 32);  // bits per pixel
        append_le32(out, static_cast<std::uint32_t>(images[i].size()));
        append_le32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const std::string& image : images) out += image;
    return out;
}

std::vector<IconEntry> read_icon_file(const std::string& file) {
    if (file.size() < 6 || get16(file, 0) != 0 || get16(file, 2) != 1) return {};
    const std::uint32_t count = get16(file, 4);
    if (file.size() < 6 + 16 * std::size_t{count}) return {};
    std::vector<IconEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + 16 * std::size_t{i};
        const std::uint32_t width = static_cast<std::uint8_t>(file[at]), height = static_cast<std::uint8_t>(file[at + 1]);
        const std::uint32_t size = get32(file, at + 8), offset = get32(file, at + 12);
        if (offset > file.size() || size > file.size() - offset) return {};
        entries.push_back({width ? width : 256, height ? height : 256, file.substr(offset, size)});
    }
    return entries;
}

}  // namespace zode::test
