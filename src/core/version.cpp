#include "core/version.hpp"

#include <charconv>

#include "core/ascii.hpp"

namespace zode {

namespace {

constexpr std::size_t kMaxVersionGroup = 8;


bool is_version_group(std::string_view group) {
    if (group.empty() || group.size() > kMaxVersionGroup) return false;
    for (char c : group)
        if (!is_ascii_digit(c)) return false;
    return true;
}

std::uint64_t parse_version_group(std::string_view group) {
    if (group.starts_with('+')) group.remove_prefix(1);
    if (group.empty()) return 0;
    for (char c : group)
        if (!is_ascii_digit(c)) return 0;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(group.data(), group.data() + group.size(), value);
    if (ec != std::errc() || end != group.data() + group.size()) return 0;
    return value;
}

}  // namespace

bool is_game_version(std::string_view text) {
    auto groups = split_parts(text, '.');
    if (groups.size() != 3 && groups.size() != 4) return false;
    for (auto group : groups)
        if (!is_version_group(group)) return false;
    return true;
}

bool is_version_folder(std::string_view text) { return split_parts(text, '.').size() == 4 && is_game_version(text); }

std::vector<std::uint64_t> parse_version_parts(std::string_view text) {
    std::vector<std::uint64_t> parts;
    for (auto group : split_parts(text, '.')) parts.push_back(parse_version_group(group));
    return parts;
}

bool version_greater(std::string_view a, std::string_view b) {
    auto left = parse_version_parts(a);
    auto right = parse_version_parts(b);
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i)
        if (left[i] != right[i]) return left[i] > right[i];
    return left.size() > right.size();
}

}  // namespace zode
