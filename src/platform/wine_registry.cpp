/*
 * Reads Wine's text registry files into a RegistryHive of keys and their string values, optionally
 * keeping only chosen subtrees. load reads the file within a byte bound and hands it to parse,
 * which walks it line by line: a bracketed header chooses the current key, lines starting with '@'
 * or a quoted name give values, and "#arch=" records the hive's architecture. Key paths and value
 * names are compared case-folded; keys_ is ordered by folded path while each Key keeps its name as
 * first written. has_key, subkeys and string_value read that map, and registry_32_bit_key rewrites
 * a Software path into its Wow6432Node form.
 */
#include "platform/wine_registry.hpp"

#include <algorithm>

#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "platform/files.hpp"
#include "platform/names.hpp"

namespace zode::platform {

namespace {

// 64 << 20 is 67,108,864 bytes, 64 MiB.
constexpr std::uint64_t kMaxHiveBytes = 64ull << 20;

std::string to_utf8(const std::u16string& units) {
    icu::UnicodeString s(reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()));
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Returns -1 for any character that is not a hex digit, which callers use to stop or reject.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted or bracketed name with the escapes Wine writes: C escapes, \x with
// up to four hex digits (one UTF-16 unit), octal, and any other character
// taken literally. Raw bytes are UTF-8. `pos` ends after the closing char.
std::optional<std::string> parse_escaped(std::string_view line, size_t& pos, char end) {
    std::u16string units;
    while (pos < line.size()) {
        char c = line[pos];
        if (c == end) {
            ++pos;
            return to_utf8(units);
        }
        // A backslash as the last character of the line is not an escape; it falls through and is
        // read as a literal byte.
        if (c == '\\' && pos + 1 < line.size()) {
            char e = line[pos + 1];
            pos += 2;
            switch (e) {
            case 'a': units.push_back(7); continue;
            case 'b': units.push_back(8); continue;
            case 'e': units.push_back(27); continue;
            case 'f': units.push_back(12); continue;
            case 'n': units.push_back(10); continue;
            case 'r': units.push_back(13); continue;
            case 't': units.push_back(9); continue;
            case 'v': units.push_back(11); continue;
            // "\x41" gives 'A'; at most four digits are read, so "\x12345" gives unit 0x1234 and
            // then '5', and "\x" without digits gives a literal 'x'.
            case 'x': {
                unsigned value = 0;
                int digits = 0;
                while (digits < 4 && pos < line.size() && hex_digit(line[pos]) >= 0) {
                    value = value * 16 + static_cast<unsigned>(hex_digit(line[pos++]));
                    ++digits;
                }
                units.push_back(digits ? static_cast<char16_t>(value) : u'x');
                continue;
            }
            default:
                // Up to three octal digits, so "\101" gives 65, 'A'.
                if (e >= '0' && e <= '7') {
                    unsigned value = static_cast<unsigned>(e - '0');
                    for (int digits = 1; digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7'; ++digits)
                        value = value * 8 + static_cast<unsigned>(line[pos++] - '0');
                    units.push_back(static_cast<char16_t>(value));
                } else {
                    // Any other escaped character, such as a quote or backslash, is taken as it
                    // stands.
                    units.push_back(static_cast<unsigned char>(e));
                }
                continue;
            }
        }
        auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
        int32_t i = static_cast<int32_t>(pos);
        UChar32 cp;
        // U8_NEXT advances past one UTF-8 sequence and gives a negative value for a malformed one,
        // which becomes U+FFFD.
        U8_NEXT(bytes, i, static_cast<int32_t>(line.size()), cp);
        if (cp < 0) cp = 0xFFFD;
        pos = static_cast<size_t>(i);
        // A code point above U+FFFF becomes a surrogate pair, e.g. U+1F600 gives D83D DE00.
        if (cp > 0xFFFF) {
            units.push_back(static_cast<char16_t>(U16_LEAD(cp)));
            units.push_back(static_cast<char16_t>(U16_TRAIL(cp)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
    }
    // An unterminated name gives nothing, so its header or value line is skipped.
    return std::nullopt;
}

// "hex(2):41,00,42,00" bytes, as UTF-16 little-endian text up to the first NUL.
std::optional<std::string> parse_hex_string(std::string_view data) {
    std::u16string units;
    std::string bytes;
    // Digits pair up regardless of separators: "41,00,42,00" gives bytes 41 00 42 00, read as
    // units 0x0041 and 0x0042, "AB". A lone trailing digit is dropped.
    int high = -1;
    for (char c : data) {
        int d = hex_digit(c);
        if (d < 0) {
            // A backslash is allowed because joined continuation lines keep their trailing
            // backslashes.
            if (c == ',' || c == ' ' || c == '\t' || c == '\\') continue;
            return std::nullopt;
        }
        if (high < 0) {
            high = d;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + d));
            high = -1;
        }
    }
    // An odd last byte is ignored, and the text stops at the first zero unit.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t unit = static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
        if (unit == 0) break;
        units.push_back(unit);
    }
    return to_utf8(units);
}

// Empty parts are dropped, so "\Software\\Wine\" gives Software and Wine.
std::vector<std::string> split_key(std::string_view path) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('\\', pos);
        if (end == std::string_view::npos) end = path.size();
        if (end > pos) parts.emplace_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

// Joined with single backslashes after case folding, so differently spelled or doubled separators
// give one lookup key.
std::string folded_path(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += '\\';
        out += fold_case(part);
    }
    return out;
}

std::string_view trim_left(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

}  // namespace

// Only a failed read fails; parsing always yields a hive, possibly empty.
Result<RegistryHive> RegistryHive::load(const std::filesystem::path& reg_file, const std::vector<std::string>& keep) {
    auto text = read_file_bounded(reg_file, kMaxHiveBytes);
    if (!text) return fail(std::move(text.error().error));
    return parse(*text, keep);
}

RegistryHive RegistryHive::parse(std::string_view text, const std::vector<std::string>& keep) {
    RegistryHive hive;
    std::vector<std::string> kept;
    // The kept keys are normalised exactly as header names are, so both compare as folded paths.
    for (const auto& key : keep) kept.push_back(folded_path(split_key(key)));
    auto wanted = [&](const std::string& folded) {
        if (kept.empty()) return true;
        return std::any_of(kept.begin(), kept.end(), [&](const std::string& k) {
            // The separator check keeps "software\\wine" from matching "software\\winehq"; folded
            // is longer than k here, so the index is in range.
            return folded == k || (folded.starts_with(k) && folded[k.size()] == '\\');
        });
    };
    Key* current = nullptr;
    size_t pos = 0;
    // Shares pos with the hex continuation loop, so lines joined into a value are not read again
    // as entries.
    auto next_line = [&](std::string_view& line) {
        if (pos >= text.size()) return false;
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = end + 1;
        return true;
    };
    std::string_view line;
    while (next_line(line)) {
        line = trim_left(line);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '#') {
            // "#arch=win32" sets the flag; any other value clears it, and the last such line wins.
            if (line.starts_with("#arch=")) hive.arch_win32_ = line.substr(6) == "win32";
            continue;
        }
        if (line.front() == '[') {
            size_t at = 1;
            auto name = parse_escaped(line, at, ']');
            // Cleared first, so values after an unreadable or unwanted header are not filed under
            // the previous key.
            current = nullptr;
            if (!name) continue;
            std::string folded = folded_path(split_key(*name));
            if (!wanted(folded)) continue;
            // A header repeated with other spelling merges into the same key, which keeps its name
            // as first written.
            Key& key = hive.keys_[folded];
            if (key.name.empty()) key.name = *name;
            current = &key;
            continue;
        }
        // Value lines are read in keys not kept too: long hex data continues
        // on the following lines, whatever they hold, and those lines must be
        // passed over alike whichever keys are kept.
        std::string value_name;
        size_t at;
        if (line.front() == '@') {
            at = 1;
        } else if (line.front() == '"') {
            at = 1;
            auto name = parse_escaped(line, at, '"');
            if (!name) continue;
            value_name = std::move(*name);
        } else {
            continue;
        }
        // The '=' must follow the name directly; any other line is ignored.
        if (at >= line.size() || line[at] != '=') continue;
        std::string_view data = line.substr(at + 1);
        std::optional<std::string> value;
        if (data.starts_with("\"") || data.starts_with("str(1):\"") || data.starts_with("str(2):\"")) {
            if (!current) continue;
            // Parsing starts after the first quote, which every accepted prefix contains.
            size_t start = data.find('"') + 1;
            value = parse_escaped(data, start, '"');
        } else if (data.starts_with("hex(1):") || data.starts_with("hex(2):") || data.starts_with("hex")) {
            // Long hex data continues on the following lines after a trailing "\".
            std::string joined(data);
            std::string_view more;
            while (!joined.empty() && joined.back() == '\\' && next_line(more)) joined += trim_left(more);
            if (current && (data.starts_with("hex(1):") || data.starts_with("hex(2):")))
                value = parse_hex_string(joined.substr(7));
        }
        // value is only set when current is non-null; value names are folded, and the default
        // value "@" has the empty name.
        if (value) current->strings[fold_case(value_name)] = std::move(*value);
    }
    return hive;
}

bool RegistryHive::has_key(std::string_view key) const {
    std::string folded = folded_path(split_key(key));
    if (keys_.contains(folded)) return true;
    // Otherwise a key below it: a sibling such as "lesta.net" sorts between
    // "lesta" and its children, "." coming before the separator.
    std::string below = folded + "\\";
    // A kept subtree such as Software\Wine\Drives makes its unlisted ancestors, like Software,
    // count as present too.
    auto it = keys_.lower_bound(below);
    return it != keys_.end() && it->first.starts_with(below);
}

// For keys software\lesta\a\x and software\lesta\b, querying "Software\Lesta" gives "a" and "b",
// in folded order, spelled as first seen; limit cuts after that sort.
std::vector<std::string> RegistryHive::subkeys(std::string_view key, std::size_t limit) const {
    auto query = split_key(key);
    std::string prefix = folded_path(query) + "\\";
    // Key order is not name order: "lesta.net" sorts before the keys below "lesta".
    std::map<std::string, std::string> children;  // folded name -> name as first written
    for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix); ++it) {
        auto parts = split_key(it->second.name);
        if (parts.size() <= query.size()) continue;
        children.try_emplace(fold_case(parts[query.size()]), parts[query.size()]);
    }
    std::vector<std::string> out;
    for (auto& [folded, name] : children) {
        if (out.size() >= limit) break;
        out.push_back(std::move(name));
    }
    return out;
}

// Only an exact key matches, case-insensitively; an empty name asks for the default value.
std::optional<std::string> RegistryHive::string_value(std::string_view key, std::string_view name) const {
    auto it = keys_.find(folded_path(split_key(key)));
    if (it == keys_.end()) return std::nullopt;
    auto value = it->second.strings.find(fold_case(name));
    if (value == it->second.strings.end()) return std::nullopt;
    return value->second;
}

std::string registry_32_bit_key(const RegistryHive& hive, std::string_view key) {
    // A hive reporting itself as 32-bit only has no Wow6432Node view, so the key is used
    // unchanged.
    if (hive.is_32_bit_only()) return std::string(key);
    auto parts = split_key(key);
    if (parts.empty() || fold_case(parts[0]) != "software" ||
        (parts.size() > 1 && fold_case(parts[1]) == "wow6432node"))
        return std::string(key);
    // "Software\Lesta" becomes "Software\Wow6432Node\Lesta"; non-Software and already redirected
    // keys were returned unchanged above.
    std::string out = parts[0] + "\\Wow6432Node";
    for (size_t i = 1; i < parts.size(); ++i) out += "\\" + parts[i];
    return out;
}

}  // namespace zode::platform
