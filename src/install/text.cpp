/*
 * Converts on-disk names for display and comparison. ascii_lower folds letters byte by byte, and
 * utf8_lossy walks the bytes with a strict sequence validator, substituting U+FFFD for each byte
 * that does not start a valid sequence.
 */
#include "install/text.hpp"

#include <cstdint>

namespace zode {

// Bytes 0x80 and above are left as they are, so UTF-8 multibyte sequences survive intact.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, 0 when invalid.
std::size_t valid_sequence(std::string_view s) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    auto continuation = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
    // The caller guarantees that `s` is non-empty.
    std::uint8_t lead = byte(0);
    if (lead < 0x80) return 1;
    // C0 and C1 leads are excluded because they could only encode overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        std::uint8_t second = byte(1);
        if (lead == 0xE0 && second < 0xA0) return 0;  // overlong
        if (lead == 0xED && second > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        std::uint8_t second = byte(1);
        if (lead == 0xF0 && second < 0x90) return 0;  // overlong
        if (lead == 0xF4 && second > 0x8F) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

// A truncated "\xE2\x82" yields two U+FFFD: E2 lacks its third byte, and 82 alone is no valid
// lead.
std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t n = valid_sequence(bytes);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is dropped, so any valid sequence that follows is still kept.
            n = 1;
        } else {
            out.append(bytes.substr(0, n));
        }
        bytes.remove_prefix(n);
    }
    return out;
}

}  // namespace zode
