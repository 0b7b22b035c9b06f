// Still pictures and video pictures, in one run:
// - a 4000×3000 JPEG and PNG through each candidate decoder: the shipped ones
//   (libjpeg-turbo through its libjpeg interface, libspng), TurboJPEG and
//   stb_image. Goal: the shipped JPEG and PNG decoders at least 2× faster
//   than stb_image on the same files.
// - decode_image on fresh memory for every picture (as the program runs)
//   against the same libjpeg-turbo and libspng decodes into warm memory, a
//   buffer touched before (the yardstick), in CPU time (the page faults
//   included; a loaded machine's waits for a core left out). Goal: at most
//   1.3× the warm decode.
// - one 1280×720 picture from the video sink to a VideoFrame (poll_player on
//   a new picture). Goal: under 5 ms.

#include <cstddef>
#include <cstdio>
// After <cstdio>: jpeglib.h needs FILE and size_t.
#include <jpeglib.h>
#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_MALLOC(bytes) counted_malloc(bytes)
#define STBI_REALLOC(block, bytes) counted_realloc(block, bytes)
#define STBI_FREE(block) counted_free(block)
#include <cstddef>
#include <cstdlib>
#include <cstring>
namespace {
// What stb_image holds at once, counted as the shipped decoders' budget counts.
std::size_t stb_live = 0, stb_peak = 0;
constexpr std::size_t kHeader = alignof(std::max_align_t);
void* counted_malloc(std::size_t bytes) {
    auto* block = static_cast<unsigned char*>(std::malloc(bytes + kHeader));
    std::memcpy(block, &bytes, sizeof bytes);
    stb_live += bytes;
    stb_peak = std::max(stb_peak, stb_live);
    return block + kHeader;
}
void counted_free(void* block) {
    if (!block) return;
    auto* start = static_cast<unsigned char*>(block) - kHeader;
    std::size_t bytes;
    std::memcpy(&bytes, start, sizeof bytes);
    stb_live -= bytes;
    std::free(start);
}
void* counted_realloc(void* block, std::size_t bytes) {
    void* fresh = counted_malloc(bytes);
    if (block) {
        std::size_t old;
        std::memcpy(&old, static_cast<unsigned char*>(block) - kHeader, sizeof old);
        std::memcpy(fresh, block, std::min(old, bytes));
        counted_free(block);
    }
    return fresh;
}
}  // namespace
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "media/image.hpp"
#include "media/image_decoders.hpp"
#include "media/player.hpp"
#include "support/images.hpp"
#include "support/temp_dir.hpp"
#include "support/video_clip.hpp"

using namespace zode;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 5;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// The best of the rounds: the least disturbed by the rest of the machine.
double best_ms(const std::function<void()>& work) {
    double best = 1e12;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        work();
        best = std::min(best, milliseconds(Clock::now() - start));
    }
    return best;
}

void shipped(const std::vector<std::uint8_t>& bytes) {
    if (!media::decode_image(bytes)) throw std::runtime_error("decode_image failed");
}

// The most the shipped decoder held at once, the picture included.
std::size_t shipped_peak(const std::vector<std::uint8_t>& bytes, bool jpeg) {
    media::DecodeBudget budget(SIZE_MAX);
    auto image = jpeg ? media::decode_jpeg(bytes) : media::decode_png(bytes);
    if (!image) throw std::runtime_error(image.error().full_text());
    return budget.peak();
}

void with_stb(const std::vector<std::uint8_t>& bytes) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (!pixels) throw std::runtime_error(stbi_failure_reason());
    stbi_image_free(pixels);
}

// The same for stb_image, with the copy into RgbaImage's own vector that its
// malloc'd result would need.
std::size_t stb_peak_of(const std::vector<std::uint8_t>& bytes) {
    stb_live = stb_peak = 0;
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (!pixels) throw std::runtime_error(stbi_failure_reason());
    std::size_t peak = std::max(stb_peak, stb_live + std::size_t(width) * height * 4);
    stbi_image_free(pixels);
    return peak;
}

void memory_figures(const std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& png) {
    auto mib = [](std::size_t bytes) { return static_cast<double>(bytes) / (1 << 20); };
    std::printf("most memory held by one 4000×3000 decode (the limit is 256 MiB):\n");
    std::printf("  JPEG: decode_image %6.1f MiB, stb_image %6.1f MiB\n", mib(shipped_peak(jpeg, true)),
                mib(stb_peak_of(jpeg)));
    std::printf("  PNG:  decode_image %6.1f MiB, stb_image %6.1f MiB\n", mib(shipped_peak(png, false)),
                mib(stb_peak_of(png)));
}

void with_turbojpeg(const std::vector<std::uint8_t>& bytes) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &subsampling, &colourspace);
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    int rc = tjDecompress2(handle, bytes.data(), bytes.size(), pixels.data(), width, 0, height, TJPF_RGBA, 0);
    tjDestroy(handle);
    if (rc) throw std::runtime_error("tjDecompress2 failed");
}

// The yardsticks: the shipped libraries' decodes into a buffer that stays
// touched from round to round.
void jpeg_into_warm(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& out) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const std::size_t row = std::size_t{cinfo.output_width} * 4;
    out.resize(row * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW target = out.data() + cinfo.output_scanline * row;
        jpeg_read_scanlines(&cinfo, &target, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

void png_into_warm(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& out) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, bytes.data(), bytes.size());
    std::size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    out.resize(size);
    int rc = spng_decode_image(ctx, out.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    spng_ctx_free(ctx);
    if (rc) throw std::runtime_error(spng_strerror(rc));
}

double thread_cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void first_touch_figures(const std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& png) {
    std::printf("4000×3000, fresh memory for every picture against warm memory, CPU time, %d rounds:  min  median  max\n",
                kRounds);
    std::vector<std::uint8_t> warm;
    for (auto [name, bytes, into] :
         {std::tuple{"JPEG", &jpeg, &jpeg_into_warm}, std::tuple{"PNG ", &png, &png_into_warm}}) {
        into(*bytes, warm);  // touches the buffer once
        std::vector<double> fresh_ms, warm_ms, ratios;
        for (int round = 0; round < kRounds; ++round) {
            double start = thread_cpu_ms();
            shipped(*bytes);
            fresh_ms.push_back(thread_cpu_ms() - start);
            start = thread_cpu_ms();
            into(*bytes, warm);
            warm_ms.push_back(thread_cpu_ms() - start);
            ratios.push_back(fresh_ms.back() / warm_ms.back());
        }
        for (auto* v : {&fresh_ms, &warm_ms, &ratios}) std::sort(v->begin(), v->end());
        auto mid = [](const std::vector<double>& v) { return v[v.size() / 2]; };
        std::printf("  %s decode_image, fresh memory         %8.1f %8.1f %8.1f ms\n", name, fresh_ms.front(),
                    mid(fresh_ms), fresh_ms.back());
        std::printf("  %s same decoder, warm memory          %8.1f %8.1f %8.1f ms\n", name, warm_ms.front(),
                    mid(warm_ms), warm_ms.back());
        std::printf("  %s ratio                              %8.2f %8.2f %8.2f (goal: at most 1.30: %s)\n", name,
                    ratios.front(), mid(ratios), ratios.back(), mid(ratios) <= 1.3 ? "met" : "MISSED");
    }
}

void picture_figures(const std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& png) {
    std::printf("4000×3000 JPEG (%zu bytes, quality 90), best of %d:\n", jpeg.size(), kRounds);
    double stb_jpeg = best_ms([&] { with_stb(jpeg); });
    double ours_jpeg = best_ms([&] { shipped(jpeg); });
    double tj_jpeg = best_ms([&] { with_turbojpeg(jpeg); });
    std::printf("  decode_image (libjpeg-turbo, libjpeg API)  %8.1f ms  %5.1f× stb_image\n", ours_jpeg,
                stb_jpeg / ours_jpeg);
    std::printf("  TurboJPEG tjDecompress2                    %8.1f ms  %5.1f× stb_image\n", tj_jpeg,
                stb_jpeg / tj_jpeg);
    std::printf("  stb_image                                  %8.1f ms\n", stb_jpeg);
    std::printf("4000×3000 PNG (%zu bytes, zlib level 6), best of %d:\n", png.size(), kRounds);
    double stb_png = best_ms([&] { with_stb(png); });
    double ours_png = best_ms([&] { shipped(png); });
    std::printf("  decode_image (libspng)                     %8.1f ms  %5.1f× stb_image\n", ours_png,
                stb_png / ours_png);
    std::printf("  stb_image                                  %8.1f ms\n", stb_png);
    std::printf("goal: shipped decoders at least 2× stb_image: JPEG %s, PNG %s\n",
                stb_jpeg >= 2 * ours_jpeg ? "met" : "MISSED", stb_png >= 2 * ours_png ? "met" : "MISSED");
}

void video_figures() {
    test::TempDir dir;
    auto clip = test::make_clip(dir / "clip.mp4", {.width = 1280, .height = 720, .seconds = 4, .colour = "teal"});
    auto player = media::open_player(test::file_url(clip), {.silent = true});
    if (!player) throw std::runtime_error(player.error().full_text());
    std::vector<double> times;
    auto deadline = Clock::now() + std::chrono::seconds(30);
    bool ended = false;
    while (!ended && Clock::now() < deadline) {
        auto start = Clock::now();
        auto poll = media::poll_player(*player);
        auto took = milliseconds(Clock::now() - start);
        if (!poll) throw std::runtime_error(poll.error().full_text());
        if (poll->frame) times.push_back(took);
        ended = poll->status.ended;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (times.size() < 3) throw std::runtime_error("too few pictures");
    // The first picture also sizes the reusable buffer.
    double first = times.front();
    std::vector<double> rest(times.begin() + 1, times.end());
    std::sort(rest.begin(), rest.end());
    double median = rest[rest.size() / 2];
    std::printf("1280×720 picture, sink to VideoFrame (%zu pictures): first %.2f ms, median %.2f ms, "
                "worst %.2f ms\n",
                times.size(), first, median, rest.back());
    std::printf("goal: under 5 ms: %s\n", median < 5 ? "met" : "MISSED");
}

}  // namespace

int main() {
    try {
        test::RawPicture photo = test::photo_like(4000, 3000);
        auto jpeg = test::bytes_of(test::encode_jpeg(photo, 90));
        auto png = test::bytes_of(test::encode_png(photo, 6));
        first_touch_figures(jpeg, png);
        picture_figures(jpeg, png);
        memory_figures(jpeg, png);
        video_figures();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
