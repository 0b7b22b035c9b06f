// JPEG through libjpeg-turbo's libjpeg interface: the TurboJPEG one decodes
// just as fast but gives no hold on the decoder's allocations.

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include <jerror.h>

#include "media/image_decoders.hpp"

namespace zode::media {

namespace {

// A progressive file may split its picture into many scans, each a pass over
// every coefficient: past this count it is refused as TurboJPEG would.
constexpr int kMaxScans = 500;

struct Session {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    jpeg_memory_mgr original;  // the library's own memory methods, called after charging
};

Session& session_of(j_common_ptr cinfo) { return *static_cast<Session*>(cinfo->client_data); }

[[noreturn]] void on_error(j_common_ptr cinfo) {
    Session& session = session_of(cinfo);
    (*cinfo->err->format_message)(cinfo, session.message);
    std::longjmp(session.jump, 1);
}

// libjpeg goes on over damaged or missing data with a warning and fills the
// rest with grey; here such a file fails with that warning's text.
void on_message(j_common_ptr cinfo, int level) {
    if (level == -1) on_error(cinfo);
}

void on_progress(j_common_ptr cinfo) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->inputctl && decompress->input_scan_number > kMaxScans) {
        Session& session = session_of(cinfo);
        std::snprintf(session.message, sizeof session.message, "Progressive JPEG image has more than %d scans",
                      kMaxScans);
        std::longjmp(session.jump, 1);
    }
}

// Every request of the decoder is charged to the budget before the library
// allocates it; past the limit it fails with the library's own out-of-memory
// error. The library frees everything at once when the decode ends.
void charge(j_common_ptr cinfo, std::size_t bytes, int which) {
    DecodeBudget* budget = DecodeBudget::current();
    if (budget && !budget->take(bytes)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, which);
}

std::size_t times(std::size_t a, std::size_t b) { return b && a > SIZE_MAX / b ? SIZE_MAX : a * b; }

void* charged_small(j_common_ptr cinfo, int pool, std::size_t bytes) {
    charge(cinfo, bytes, 101);
    return session_of(cinfo).original.alloc_small(cinfo, pool, bytes);
}

void* charged_large(j_common_ptr cinfo, int pool, std::size_t bytes) {
    charge(cinfo, bytes, 102);
    return session_of(cinfo).original.alloc_large(cinfo, pool, bytes);
}

JSAMPARRAY charged_sarray(j_common_ptr cinfo, int pool, JDIMENSION samples, JDIMENSION rows) {
    charge(cinfo, times(times(samples, rows), sizeof(JSAMPLE)) + times(rows, sizeof(JSAMPROW)), 103);
    return session_of(cinfo).original.alloc_sarray(cinfo, pool, samples, rows);
}

JBLOCKARRAY charged_barray(j_common_ptr cinfo, int pool, JDIMENSION blocks, JDIMENSION rows) {
    charge(cinfo, times(times(blocks, rows), sizeof(JBLOCK)) + times(rows, sizeof(JBLOCKROW)), 104);
    return session_of(cinfo).original.alloc_barray(cinfo, pool, blocks, rows);
}

// Whole-picture arrays (progressive and multi-scan files) are charged in
// full when asked for; the library makes them later, in one go.
jvirt_sarray_ptr charged_virt_sarray(j_common_ptr cinfo, int pool, boolean zero, JDIMENSION samples,
                                     JDIMENSION rows, JDIMENSION access) {
    charge(cinfo, times(times(samples, rows), sizeof(JSAMPLE)), 105);
    return session_of(cinfo).original.request_virt_sarray(cinfo, pool, zero, samples, rows, access);
}

jvirt_barray_ptr charged_virt_barray(j_common_ptr cinfo, int pool, boolean zero, JDIMENSION blocks,
                                     JDIMENSION rows, JDIMENSION access) {
    charge(cinfo, times(times(blocks, rows), sizeof(JBLOCK)), 106);
    return session_of(cinfo).original.request_virt_barray(cinfo, pool, zero, blocks, rows, access);
}

void charge_memory(j_decompress_ptr cinfo, Session& session) {
    session.original = *cinfo->mem;
    cinfo->mem->alloc_small = charged_small;
    cinfo->mem->alloc_large = charged_large;
    cinfo->mem->alloc_sarray = charged_sarray;
    cinfo->mem->alloc_barray = charged_barray;
    cinfo->mem->request_virt_sarray = charged_virt_sarray;
    cinfo->mem->request_virt_barray = charged_virt_barray;
}

// Adobe's CMYK as libjpeg hands it out: inverted, so that 255 is no ink.
void cmyk_to_rgba(const JSAMPLE* cmyk, std::uint8_t* rgba, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x, cmyk += 4, rgba += 4) {
        unsigned k = cmyk[3];
        rgba[0] = static_cast<std::uint8_t>((cmyk[0] * k + 127) / 255);
        rgba[1] = static_cast<std::uint8_t>((cmyk[1] * k + 127) / 255);
        rgba[2] = static_cast<std::uint8_t>((cmyk[2] * k + 127) / 255);
        rgba[3] = 255;
    }
}

// Kept apart from decode_jpeg: nothing with a destructor may live between the
// setjmp and the library's longjmp.
bool run_decode(Session& session, std::span<const std::uint8_t> bytes, RgbaImage& image) {
    j_decompress_ptr cinfo = &session.cinfo;
    if (setjmp(session.jump)) return false;
    jpeg_create_decompress(cinfo);
    charge_memory(cinfo, session);
    session.progress.progress_monitor = on_progress;
    cinfo->progress = &session.progress;

    jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(cinfo, TRUE);
    if (cinfo->image_width > kImageSideLimit || cinfo->image_height > kImageSideLimit)
        ERREXIT1(cinfo, JERR_IMAGE_TOO_BIG, kImageSideLimit);
    bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;

    std::size_t width = cinfo->image_width;
    std::size_t picture_bytes = width * cinfo->image_height * 4;
    charge(reinterpret_cast<j_common_ptr>(cinfo), platform::picture_memory_footprint(picture_bytes), 100);
    // The decoder's own buffers are asked for first, so that a refused decode
    // has not cleared the picture's memory in vain.
    jpeg_start_decompress(cinfo);
    image.width = cinfo->image_width;
    image.height = cinfo->image_height;
    image.rgba.resize(picture_bytes);
    JSAMPARRAY cmyk_row = cmyk ? (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                              cinfo->output_width * 4, 1)
                               : nullptr;
    while (cinfo->output_scanline < cinfo->output_height) {
        std::uint8_t* target = image.rgba.data() + cinfo->output_scanline * width * 4;
        if (cmyk) {
            jpeg_read_scanlines(cinfo, cmyk_row, 1);
            cmyk_to_rgba(cmyk_row[0], target, width);
        } else {
            JSAMPROW row = target;
            jpeg_read_scanlines(cinfo, &row, 1);
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

}  // namespace

Result<RgbaImage> decode_jpeg(std::span<const std::uint8_t> bytes) {
    Session session;
    std::memset(&session.cinfo, 0, sizeof session.cinfo);
    session.cinfo.err = jpeg_std_error(&session.errors);
    session.errors.error_exit = on_error;
    session.errors.emit_message = on_message;
    session.cinfo.client_data = &session;
    RgbaImage image;
    bool ok = run_decode(session, bytes, image);
    jpeg_destroy_decompress(&session.cinfo);
    if (!ok) return fail(std::string(session.message));
    return image;
}

}  // namespace zode::media
