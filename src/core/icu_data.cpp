// ICU's common data, empty. What the program asks of ICU (case mapping and
// folding, character properties, UTF-8 and UTF-16 conversion) is compiled
// into its common library; the data archive (converters, locales,
// collation, break rules) would be 30 MB of the executable that nothing
// reads. A lookup that did reach it would find no entry and fail.

#include <unicode/udata.h>
#include <unicode/utypes.h>

#include <cstddef>
#include <cstdint>

namespace zode {

// ICU's layout of a common data package whose table of contents holds pointers ("ToCP").
struct EmptyCommonData {
    std::uint16_t header_size;
    std::uint8_t magic1, magic2;
    UDataInfo info;
    char padding[8];
    std::uint32_t count, reserved;
    const void* entries[2];  // one name and data pair, unused: count says there is none
};

static_assert(sizeof(UDataInfo) == 20 && offsetof(EmptyCommonData, count) == 32);

}  // namespace zode

extern "C" const zode::EmptyCommonData U_ICUDATA_ENTRY_POINT = {
    32, 0xda, 0x27,
    {sizeof(UDataInfo), 0, U_IS_BIG_ENDIAN, U_CHARSET_FAMILY, sizeof(UChar), 0, {'T', 'o', 'C', 'P'}, {1, 0, 0, 0},
     {0, 0, 0, 0}},
    {},
    0, 0,
    {nullptr, nullptr}};
