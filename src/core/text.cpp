#include "core/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zode::text {

bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_iequal(text.substr(0, prefix.size()), prefix);
}

namespace {

std::string to_utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);  // unpaired surrogates become U+FFFD
    return out;
}

}  // namespace

std::string utf16le_lossy(std::string_view bytes) {
    size_t units = bytes.size() / 2;
    if (units == 0) return {};
    icu::UnicodeString s;
    UChar* buffer = s.getBuffer(static_cast<int32_t>(units));
    for (size_t i = 0; i < units; ++i)
        buffer[i] = static_cast<UChar>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    s.releaseBuffer(static_cast<int32_t>(units));
    return to_utf8(s);
}

std::string unicode_lower(std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
    if (ascii) return ascii_lower(utf8);
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    s.toLower(icu::Locale::getRoot());
    return to_utf8(s);
}

}  // namespace zode::text
