#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zode {

// nullopt for valid UTF-8, else the decoder's description of the first fault.
std::optional<std::string> utf8_fault(std::string_view text);
// The code points of strict UTF-8 (no overlong forms, surrogates or values
// past U+10FFFF); nullopt when the bytes are not UTF-8.
std::optional<std::u32string> utf8_code_points(std::string_view text);
// The text with every undecodable sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace zode
