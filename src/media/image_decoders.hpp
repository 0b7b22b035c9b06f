#pragma once

// The decoders behind decode_image, one per format, and the memory budget
// they share. Each fails with its library's own text.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/error.hpp"
#include "media/image.hpp"

namespace zode::media {

inline constexpr std::uint32_t kImageSideLimit = 8192;
inline constexpr std::size_t kImageMemoryLimit = 268'435'456;

// What one decode may hold at once, counted on its own thread. While a budget
// lives, the budget_* allocation functions charge it; without one they
// allocate freely. decode_image runs one decode at a time in the process, so
// its limit bounds the image jobs together.
class DecodeBudget {
public:
    explicit DecodeBudget(std::size_t limit = kImageMemoryLimit);
    ~DecodeBudget();
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    static DecodeBudget* current();
    // False, charging nothing, when `bytes` more would pass the limit.
    [[nodiscard]] bool take(std::size_t bytes);
    void give(std::size_t bytes);
    [[nodiscard]] std::size_t used() const { return used_; }
    [[nodiscard]] std::size_t peak() const { return peak_; }
    // The most all budgets of the process held at once.
    [[nodiscard]] static std::size_t process_peak();

private:
    std::size_t limit_;
    std::size_t used_ = 0;
    std::size_t peak_ = 0;
    DecodeBudget* outer_;
};

void* budget_malloc(std::size_t bytes);
void* budget_calloc(std::size_t count, std::size_t size);
void* budget_realloc(void* block, std::size_t bytes);
void budget_free(void* block);

// Each expects the current thread to hold a DecodeBudget.
Result<RgbaImage> decode_jpeg(std::span<const std::uint8_t> bytes);
Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);
// BMP, and the text for data of no known format.
Result<RgbaImage> decode_other(std::span<const std::uint8_t> bytes);

}  // namespace zode::media
