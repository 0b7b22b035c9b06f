#pragma once

// Little-endian numbers inside a byte string (PE headers, trailers).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zode {

// The number at `at`; 0 when the bytes end before it does.
inline std::uint16_t le16(std::string_view bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 2) return 0;
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}
inline std::uint32_t le32(std::string_view bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 4) return 0;
    return static_cast<std::uint32_t>(le16(bytes, at)) | (static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16);
}

}  // namespace zode
