// Wine registry text: what has_key says agrees with what subkeys lists, and a
// hive read with only some keys kept answers for them as the whole one does.
#include <algorithm>

#include <fmt/ranges.h>

#include "fuzz/harness.hpp"
#include "platform/names.hpp"
#include "platform/wine_registry.hpp"

namespace zode::fuzz {
namespace {

using platform::RegistryHive;

constexpr std::size_t kMany = 1'000;

// Key paths to ask about, from the section lines: every leading run of names
// (escapes undone roughly; a wrong guess is just another query).
std::vector<std::string> queries(std::string_view text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size() && out.size() < 64) {
        std::size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.starts_with('[')) continue;
        std::string key;
        for (std::size_t i = 1; i < line.size() && line[i] != ']'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') {
                out.push_back(key);
                key += '\\';
                ++i;
                continue;
            }
            key += line[i];
        }
        out.push_back(key);
    }
    return out;
}

// A key path as the hive compares it: names folded, empty names dropped.
std::string normal(std::string_view key) {
    std::string out;
    std::size_t pos = 0;
    while (pos <= key.size()) {
        std::size_t end = std::min(key.find('\\', pos), key.size());
        if (end > pos) {
            if (!out.empty()) out += '\\';
            out += platform::fold_case(key.substr(pos, end - pos));
        }
        pos = end + 1;
    }
    return out;
}

bool at_or_below(std::string_view key, std::string_view kept) {
    const std::string a = normal(key), b = normal(kept);
    return a == b || a.starts_with(b + "\\");
}

void check_key(const RegistryHive& hive, const std::string& key) {
    const auto children = hive.subkeys(key, kMany);
    check(children.empty() || hive.has_key(key), "{} lists subkeys but is not a key", key);
    std::string previous;
    for (const auto& child : children) {
        check(hive.has_key(key + "\\" + child), "subkey {} of {} is not a key", child, key);
        const std::string folded = platform::fold_case(child);
        check(previous.empty() || previous < folded, "subkeys of {} out of name order: {} then {}", key, previous, folded);
        previous = folded;
    }
    if (!children.empty()) {
        check(hive.subkeys(key, 1) == std::vector<std::string>{children.front()}, "a limit of 1 gives another first subkey");
    }
    (void)platform::registry_32_bit_key(hive, key);
}

}  // namespace
}  // namespace zode::fuzz

ZODE_FUZZ_TARGET(wine_registry) {
    using namespace zode;
    using namespace zode::fuzz;
    const RegistryHive whole = RegistryHive::parse(input);
    const auto keys = queries(input);
    for (const auto& key : keys) check_key(whole, key);

    // Kept: the first query and everything below it.
    if (keys.empty() || normal(keys.front()).empty()) return false;
    const RegistryHive part = RegistryHive::parse(input, {keys.front()});
    for (const auto& key : keys) {
        if (!at_or_below(key, keys.front())) continue;
        check_key(part, key);
        check(part.has_key(key) == whole.has_key(key), "keeping {} changes has_key({})", keys.front(), key);
        const auto kept = part.subkeys(key, kMany), all = whole.subkeys(key, kMany);
        check(kept == all, "keeping {} changes the subkeys of {}: {} instead of {}", keys.front(), key, kept, all);
    }
    return true;
}
