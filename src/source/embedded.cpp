// The source record appended to the released executable: JSON text, then a
// 52-byte trailer (length, SHA-256, marker) at the end of the file or in the
// padding before an Authenticode certificate table.

#include <cstring>

#include "core/bytes_le.hpp"
#include "core/hash.hpp"
#include "platform/files.hpp"
#include "platform/read_at.hpp"
#include "source/source.hpp"

namespace zode {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kTrailerSize = 52;
constexpr std::string_view kMarker{"REVODU-SOURCE-1\0", 16};
constexpr std::uint64_t kMaxPeOffset = 1'048'576;

// Where the trailer may end and how much padding may follow it.
struct TrailerRegion {
    std::uint64_t end = 0;
    std::uint64_t slack = 0;
};

// A file that is no well-formed PE image has no certificate table: the trailer
// then sits at the very end.
Result<TrailerRegion> trailer_region(const platform::File& file, std::uint64_t length) {
    TrailerRegion region{length, 0};
    if (length < 64) return region;
    const std::string dos = ZODE_TRY(platform::read_at(file, 0, 64));
    if (!dos.starts_with("MZ")) return region;
    const std::uint64_t pe = le32(dos, 60);
    if (pe > kMaxPeOffset || pe + 26 > length) return region;
    const std::string header = ZODE_TRY(platform::read_at(file, pe, 26));
    if (!header.starts_with(std::string_view("PE\0\0", 4))) return region;
    std::uint64_t directories = 0;
    switch (le16(header, 24)) {
        case 0x20B: directories = 112; break;
        case 0x10B: directories = 96; break;
        default: return region;
    }
    const std::uint64_t optional_size = le16(header, 20);
    const std::uint64_t optional_end = pe + 24 + optional_size;
    if (optional_size < directories + 40 || optional_end > length) return region;
    const std::string count = ZODE_TRY(platform::read_at(file, pe + 24 + directories - 4, 4));
    if (le32(count, 0) < 5) return region;

    const std::string entry = ZODE_TRY(platform::read_at(file, pe + 24 + directories + 4 * 8, 8));
    const std::uint64_t offset = le32(entry, 0);
    const std::uint64_t size = le32(entry, 4);
    if (offset == 0 && size == 0) return region;
    if (size == 0 || offset < optional_end || offset + size > length)
        return fail("Повреждена таблица цифровой подписи приложения");
    return TrailerRegion{offset, 7};
}

}  // namespace

Result<std::optional<Source>> read_embedded_source(const fs::path& executable) {
    auto opened = platform::open_read(executable, {.follow_links = true, .require_regular = true});
    if (!opened) return fail(std::move(opened.error().error));
    const platform::File file = std::move(*opened);
    const std::uint64_t length = ZODE_TRY(platform::file_info(file)).size;
    if (length < kTrailerSize) return std::nullopt;

    const TrailerRegion region = ZODE_TRY(trailer_region(file, length));
    std::optional<std::string> trailer;
    std::uint64_t trailer_start = 0;
    for (std::uint64_t i = 0; i <= region.slack && !trailer; ++i) {
        if (region.end < i + kTrailerSize) break;
        trailer_start = region.end - i - kTrailerSize;
        std::string window = ZODE_TRY(platform::read_at(file, trailer_start, kTrailerSize));
        if (std::string_view(window).substr(36) == kMarker) trailer = std::move(window);
    }
    if (!trailer) return std::nullopt;

    const std::uint64_t size = le32(*trailer, 0);
    if (size < 1 || size > kMaxSourceFileBytes || size > trailer_start)
        return fail("Повреждено встроенное подключение каталога");
    const std::string text = ZODE_TRY(platform::read_at(file, trailer_start - size, size));
    if (sha256_hex(text) != hex_lower(std::string_view(*trailer).substr(4, 32)))
        return fail("Контрольная сумма встроенного подключения не совпадает");
    Source source = ZODE_TRY(parse_source(text));
    ZODE_TRY(validate_source(source));
    return source;
}

}  // namespace zode
