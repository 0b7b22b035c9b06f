#pragma once

#include <string>
#include <string_view>

namespace zode {

// ASCII letters lowered, every other byte kept (file names, digests, markers:
// never user text, which needs the Unicode rules).
inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace zode
