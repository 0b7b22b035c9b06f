#pragma once

// Little-endian numbers appended to a byte string, as the fixtures' file
// formats (ZIP, BMP) store them.

#include <cstdint>
#include <string>

namespace zode::test {

inline void append_le16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

inline void append_le32(std::string& out, std::uint32_t value) {
    append_le16(out, value & 0xFFFF);
    append_le16(out, value >> 16);
}

}  // namespace zode::test
