#pragma once

// Text forms that checks compare: lower case and lossy decoding.

#include <string>
#include <string_view>

#include "core/ascii.hpp"

namespace zode::text {

using zode::ascii_iequal;
using zode::ascii_lower;
bool ascii_istarts_with(std::string_view text, std::string_view prefix);

// UTF-16 little-endian code units (an odd last byte dropped) as UTF-8,
// unpaired surrogates replaced by U+FFFD.
std::string utf16le_lossy(std::string_view bytes);
// Unicode lower case of UTF-8 text (invalid sequences replaced).
std::string unicode_lower(std::string_view utf8);

}  // namespace zode::text
