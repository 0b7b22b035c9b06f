#pragma once

// Small text conversions for names found on disk.

#include <string>
#include <string_view>

namespace zode {

// ASCII letters lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view text);
// A file name read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zode
