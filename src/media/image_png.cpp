#include <spng.h>

#include <memory>

#include "media/image_decoders.hpp"

namespace zode::media {

namespace {

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

std::unexpected<Error> spng_failure(int code) { return fail(std::string(spng_strerror(code))); }

}  // namespace

Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
    // The library's allocations, its inflate state included, go through the budget.
    spng_alloc alloc{.malloc_fn = budget_malloc,
                     .realloc_fn = budget_realloc,
                     .calloc_fn = budget_calloc,
                     .free_fn = budget_free};
    std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new2(&alloc, 0));
    if (!context) return spng_failure(SPNG_EMEM);
    spng_ctx* ctx = context.get();
    if (int rc = spng_set_image_limits(ctx, kImageSideLimit, kImageSideLimit)) return spng_failure(rc);
    if (int rc = spng_set_png_buffer(ctx, bytes.data(), bytes.size())) return spng_failure(rc);

    // Reads the header, where the limits are checked, before any pixel.
    spng_ihdr header{};
    if (int rc = spng_get_ihdr(ctx, &header)) return spng_failure(rc);
    std::size_t picture_bytes = 0;
    if (int rc = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &picture_bytes)) return spng_failure(rc);
    if (!DecodeBudget::current()->take(platform::picture_memory_footprint(picture_bytes))) return spng_failure(SPNG_EMEM);

    RgbaImage image;
    image.width = header.width;
    image.height = header.height;
    image.rgba.resize(picture_bytes);
    // Grey, palette and 16-bit pictures come out as 8-bit RGBA; tRNS becomes alpha.
    if (int rc = spng_decode_image(ctx, image.rgba.data(), picture_bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
        return spng_failure(rc);
    return image;
}

}  // namespace zode::media
