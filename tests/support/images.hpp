#pragma once

// Encoded pictures for the decoder tests and benches, made in memory.

#include <cstdint>
#include <string>
#include <vector>

namespace zode::test {

// Interleaved samples, rows top to bottom: `channels` per pixel (1 grey, 2 grey
// and alpha, 3 RGB, 4 RGBA) of `bit_depth` 8 or 16 bits (16-bit ones in the machine's byte order,
// as libspng takes them).
struct RawPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 3;
    int bit_depth = 8;
    std::vector<std::uint8_t> samples;
};

// A picture of smooth gradients and waves with a little noise, as photos and
// game screenshots look to a compressor. 8-bit RGB.
RawPicture photo_like(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1);
// Every pixel the same 8-bit samples.
RawPicture solid(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixel);

// `level` is zlib's, 0..9.
std::string encode_png(const RawPicture& picture, int level = 1);
// 8-bit grey, RGB (4:2:0) or CMYK (stored inverted, as Adobe's files have it).
std::string encode_jpeg(const RawPicture& picture, int quality = 90, bool progressive = false);
// 8-bit RGB as 24-bit or RGBA as 32-bit, bottom-up rows.
std::string encode_bmp(const RawPicture& picture);

// Rewrites the frame size in a JPEG's SOF header: a file whose header claims
// a size its data does not hold.
std::string with_jpeg_size(std::string jpeg, std::uint16_t width, std::uint16_t height);

std::vector<std::uint8_t> bytes_of(const std::string& data);

// Little-endian fields appended, as the headers of BMP and icon files hold them.
void put16(std::string& out, std::uint32_t value);
void put32(std::string& out, std::uint32_t value);

}  // namespace zode::test
