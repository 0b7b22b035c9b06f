#pragma once

// Versions: 3 or 4 dot-separated groups of 1 to 8 digits, compared numerically.

#include <cstdint>
#include <string_view>
#include <vector>

namespace zode {

bool is_game_version(std::string_view text);
// A game version of exactly 4 groups, as the "mods/{version}" folders are named.
bool is_version_folder(std::string_view text);
std::vector<std::uint64_t> parse_version_parts(std::string_view text);
bool version_greater(std::string_view a, std::string_view b);

}  // namespace zode
