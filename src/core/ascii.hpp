#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zode {

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// ASCII letters lowered, every other byte kept (file names, digests, markers:
// never user text, which needs the Unicode rules).
inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Equal once ASCII letters are lowered (digests of either case, file suffixes).
inline bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The parts of `text` between separators, empty ones included.
inline std::vector<std::string_view> split_parts(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        auto cut = text.find(separator);
        parts.push_back(text.substr(0, cut));
        if (cut == std::string_view::npos) return parts;
        text.remove_prefix(cut + 1);
    }
}

}  // namespace zode
