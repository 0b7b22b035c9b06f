#include "media/image.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <random>
#include <thread>

#include "media/image_decoders.hpp"
#include "support/images.hpp"

namespace zode::media {
namespace {

using test::RawPicture;

// One pixel of a decoded picture.
std::array<std::uint8_t, 4> pixel_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.rgba.data() + (std::size_t{y} * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::string truncated(std::string data, double keep) {
    data.resize(static_cast<std::size_t>(data.size() * keep));
    return data;
}

std::string random_bytes(std::size_t count) {
    std::mt19937 random(7);
    std::string data(count, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    return data;
}

RawPicture sixteen_bit_rgb() {
    // Samples 0x107F, 0x207F, 0x307F: 8 bits keep the high byte.
    RawPicture picture{.width = 3, .height = 2, .channels = 3, .bit_depth = 16, .samples = {}};
    for (int i = 0; i < 3 * 2 * 3; ++i) {
        auto sample = static_cast<std::uint16_t>(0x1000 * (i % 3 + 1) + 0x7F);
        auto* bytes = reinterpret_cast<const std::uint8_t*>(&sample);
        picture.samples.insert(picture.samples.end(), bytes, bytes + 2);
    }
    return picture;
}

struct DecodeCase {
    const char* name;
    std::function<std::string()> bytes;
    // A picture of this size, whose pixel (0, 0) is `first_pixel` (within
    // `tolerance` per channel for lossy formats)...
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::array<std::uint8_t, 4> first_pixel{};
    int tolerance = 0;
    // ...or this error text, the decoder's own (a prefix of it).
    const char* error = nullptr;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeImage : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeImage, GivesThePictureOrTheDecodersText) {
    const DecodeCase& c = GetParam();
    auto image = decode_image(test::bytes_of(c.bytes()));
    if (c.error) {
        ASSERT_FALSE(image) << "decoded " << image->width << "×" << image->height;
        ASSERT_EQ(image.error().messages.size(), 1u);
        EXPECT_TRUE(image.error().short_text().starts_with(c.error)) << image.error().short_text();
        return;
    }
    ASSERT_TRUE(image) << image.error().full_text();
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    ASSERT_EQ(image->rgba.size(), std::size_t{c.width} * c.height * 4);
    auto first = pixel_at(*image, 0, 0);
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_NEAR(first[channel], c.first_pixel[channel], c.tolerance) << "channel " << channel;
}

const DecodeCase kDecodeCases[] = {
    // Large screenshots are the common case.
    {.name = "png_4000x3000", .bytes = [] { return test::encode_png(test::photo_like(4000, 3000)); },
     .width = 4000, .height = 3000, .first_pixel = {127, 100, 0, 255}, .tolerance = 3},
    // The side limit holds on each side and for each format, before any pixel.
    {.name = "png_8193x1", .bytes = [] { return test::encode_png(test::solid(8193, 1, {1, 2, 3})); },
     .error = "image width exceeds user limit"},
    {.name = "png_1x8193", .bytes = [] { return test::encode_png(test::solid(1, 8193, {1, 2, 3})); },
     .error = "image height exceeds user limit"},
    {.name = "png_8192x1", .bytes = [] { return test::encode_png(test::solid(8192, 1, {1, 2, 3})); },
     .width = 8192, .height = 1, .first_pixel = {1, 2, 3, 255}},
    {.name = "jpeg_8193x1", .bytes = [] { return test::encode_jpeg(test::solid(8193, 1, {9, 9, 9})); },
     .error = "Maximum supported image dimension is 8192 pixels"},
    {.name = "bmp_1x8193", .bytes = [] { return test::encode_bmp(test::solid(1, 8193, {1, 2, 3})); },
     .error = "too large"},
    // The format comes from the bytes: a JPEG that a server named .png decodes as JPEG.
    {.name = "jpeg_named_png", .bytes = [] { return test::encode_jpeg(test::solid(64, 48, {250, 10, 10})); },
     .width = 64, .height = 48, .first_pixel = {250, 10, 10, 255}, .tolerance = 4},
    // Grey, grey with alpha and 16-bit pictures come out as 8-bit RGBA.
    {.name = "png_grey", .bytes = [] { return test::encode_png(test::solid(5, 4, {77})); },
     .width = 5, .height = 4, .first_pixel = {77, 77, 77, 255}},
    {.name = "png_grey_alpha", .bytes = [] { return test::encode_png(test::solid(5, 4, {77, 128})); },
     .width = 5, .height = 4, .first_pixel = {77, 77, 77, 128}},
    {.name = "png_16_bit", .bytes = [] { return test::encode_png(sixteen_bit_rgb()); },
     .width = 3, .height = 2, .first_pixel = {0x10, 0x20, 0x30, 255}},
    {.name = "png_rgba", .bytes = [] { return test::encode_png(test::solid(2, 2, {1, 2, 3, 4})); },
     .width = 2, .height = 2, .first_pixel = {1, 2, 3, 4}},
    {.name = "jpeg_grey", .bytes = [] { return test::encode_jpeg(test::solid(16, 16, {90})); },
     .width = 16, .height = 16, .first_pixel = {90, 90, 90, 255}, .tolerance = 2},
    // Inverted CMYK (no ink = 255): cyan 255 and key 255 leave red.
    {.name = "jpeg_cmyk", .bytes = [] { return test::encode_jpeg(test::solid(16, 16, {255, 0, 0, 255})); },
     .width = 16, .height = 16, .first_pixel = {255, 0, 0, 255}, .tolerance = 6},
    {.name = "jpeg_progressive",
     .bytes = [] { return test::encode_jpeg(test::solid(640, 480, {10, 200, 30}), 90, true); },
     .width = 640, .height = 480, .first_pixel = {10, 200, 30, 255}, .tolerance = 4},
    // BMP rows are stored bottom-up and BGR; pixel (0, 0) is the top left.
    {.name = "bmp_24_bit",
     .bytes = [] {
         RawPicture picture = test::solid(3, 2, {1, 2, 3});
         picture.samples[0] = 200;
         return test::encode_bmp(picture);
     },
     .width = 3, .height = 2, .first_pixel = {200, 2, 3, 255}},
    {.name = "bmp_32_bit_alpha", .bytes = [] { return test::encode_bmp(test::solid(3, 2, {1, 2, 3, 40})); },
     .width = 3, .height = 2, .first_pixel = {1, 2, 3, 40}},
    // Nothing decodable.
    {.name = "bmp_no_rows", .bytes = [] { return test::encode_bmp(test::solid(13, 0, {1, 2, 3})); },
     .error = "empty"},
    {.name = "bmp_no_columns", .bytes = [] { return test::encode_bmp(test::solid(0, 2, {1, 2, 3})); },
     .error = "empty"},
    {.name = "empty", .bytes = [] { return std::string(); }, .error = "unknown image type"},
    {.name = "random", .bytes = [] { return random_bytes(4096); }, .error = "unknown image type"},
    {.name = "png_truncated",
     .bytes = [] { return truncated(test::encode_png(test::photo_like(64, 64)), 0.6); },
     .error = "end of stream"},
    {.name = "jpeg_truncated",
     .bytes = [] { return truncated(test::encode_jpeg(test::photo_like(64, 64)), 0.6); },
     .error = "Premature end of JPEG file"},
    {.name = "bmp_truncated",
     .bytes = [] { return truncated(test::encode_bmp(test::photo_like(64, 64)), 0.6); },
     .error = "outofdata"},
    // 8192×8192 RGBA alone is the whole 256 MiB: with the decoder's own
    // memory on top it is refused before the pixels are read.
    {.name = "jpeg_8192x8192",
     .bytes = [] { return test::with_jpeg_size(test::encode_jpeg(test::solid(16, 16, {1, 2, 3})), 8192, 8192); },
     .error = "Insufficient memory"},
    // 8000×8000 RGBA fits (244 MiB); a progressive file also needs its
    // coefficients for the whole picture, and those are counted too.
    {.name = "jpeg_progressive_8000x8000",
     .bytes = [] {
         return test::with_jpeg_size(test::encode_jpeg(test::solid(16, 16, {1, 2, 3}), 90, true), 8000, 8000);
     },
     .error = "Insufficient memory"},
};

INSTANTIATE_TEST_SUITE_P(Table, DecodeImage, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An 8-bit BMP of one row: its palette (BGR), then its pixels (indices).
std::string paletted_bmp(const std::vector<std::array<std::uint8_t, 3>>& palette, const std::vector<std::uint8_t>& row,
                         bool os2 = false) {
    std::string out;
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    };
    const std::uint32_t header = os2 ? 12 : 40, entry = os2 ? 3 : 4;
    const std::uint32_t offset = 14 + header + entry * std::uint32_t(palette.size());
    const std::uint32_t row_bytes = (std::uint32_t(row.size()) + 3) / 4 * 4;
    out += "BM";
    put(offset + row_bytes, 4);
    put(0, 4);
    put(offset, 4);
    put(header, 4);
    if (os2) {
        put(std::uint32_t(row.size()), 2), put(1, 2), put(1, 2), put(8, 2);
    } else {
        put(std::uint32_t(row.size()), 4), put(1, 4), put(1, 2), put(8, 2);
        put(0, 4), put(row_bytes, 4), put(2835, 4), put(2835, 4), put(std::uint32_t(palette.size()), 4), put(0, 4);
    }
    for (const auto& colour : palette) {
        out.append(colour.begin(), colour.end());
        if (!os2) out += '\0';
    }
    out.append(row.begin(), row.end());
    out.append(row_bytes - row.size(), '\0');
    return out;
}

// Leaves a pattern on the stack where the decoder's own frames will be.
[[gnu::noinline]] void dirty_the_stack() {
    volatile std::uint8_t junk[16384];
    for (std::size_t i = 0; i < sizeof junk; ++i) junk[i] = 0xA5;
}

// A palette shorter than the bit depth can index: the pixels past its end are
// black at every decode, never what happened to be in memory.
TEST(DecodeImage, PixelsPastAShortPaletteAreBlack) {
    const std::string bmp = paletted_bmp({{0, 0, 255}, {0, 255, 0}}, {1, 200, 0, 255});
    for (int round = 0; round < 2; ++round) {
        dirty_the_stack();
        auto image = decode_image(test::bytes_of(bmp));
        ASSERT_TRUE(image) << image.error().full_text();
        ASSERT_EQ(image->width, 4u);
        EXPECT_EQ(pixel_at(*image, 0, 0), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
        EXPECT_EQ(pixel_at(*image, 1, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
        EXPECT_EQ(pixel_at(*image, 2, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
        EXPECT_EQ(pixel_at(*image, 3, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    }
    // stb counts an OS/2 palette four entries short, whatever its size, and
    // there is nowhere to put the missing ones: such a file is refused.
    std::vector<std::array<std::uint8_t, 3>> full(256, {9, 9, 9});
    auto os2 = decode_image(test::bytes_of(paletted_bmp(full, {1, 200}, true)));
    ASSERT_FALSE(os2);
    EXPECT_EQ(os2.error().short_text(), "short palette");
    // Pixels said to start inside the header leave no room for any palette.
    for (int before : {8, 1}) {
        std::string inside = bmp;
        inside[10] = static_cast<char>(14 + 40 - before);
        auto refused = decode_image(test::bytes_of(inside));
        ASSERT_FALSE(refused) << before;
        EXPECT_EQ(refused.error().short_text(), "bad offset");
    }
}

// Image jobs decoding at once take turns under the one limit: each decode has
// all of it, so pictures that together need more all decode, and the process
// never holds more than the limit; a refused decode leaves nothing charged.
TEST(DecodeImageBudget, DecodesAtOnceShareOneLimit) {
    // 6000×4000 RGBA is 96 MB; four at once are above 256 MiB.
    std::string jpeg = test::encode_jpeg(test::solid(6000, 4000, {40, 80, 120}));
    std::vector<std::thread> threads;
    std::vector<std::string> results(4);
    std::latch start(4);
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            for (int round = 0; round < 2; ++round) {
                auto image = decode_image(test::bytes_of(jpeg));
                results[i] += image ? "ok " : image.error().full_text() + " ";
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, "ok ok ");
    EXPECT_LE(DecodeBudget::process_peak(), kImageMemoryLimit);
    EXPECT_GT(DecodeBudget::process_peak(), 96'000'000u) << "the pictures were charged";

    std::string too_large = test::with_jpeg_size(test::encode_jpeg(test::solid(16, 16, {1, 2, 3})), 8192, 8192);
    ASSERT_FALSE(decode_image(test::bytes_of(too_large)));
    EXPECT_TRUE(decode_image(test::bytes_of(jpeg)));
}

}  // namespace
}  // namespace zode::media
