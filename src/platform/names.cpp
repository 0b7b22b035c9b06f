#include "platform/names.hpp"

#include <optional>
#include <string>

#include <unicode/unistr.h>

#include "core/ascii.hpp"
#include "core/path_text.hpp"

namespace zode::platform {

namespace {

// The single entry of `dir` matching `name` without regard to case.
std::optional<std::string> unique_match(const fs::path& dir, std::string_view name, NameMatch match) {
    auto entries = list_directory(dir);
    if (!entries) return std::nullopt;
    std::string folded = match == NameMatch::Unicode ? fold_case(name) : std::string();
    auto equal = [&](const std::string& entry) {
        return match == NameMatch::Unicode ? fold_case(entry) == folded : ascii_iequal(entry, name);
    };
    std::optional<std::string> found;
    for (const auto& entry : *entries) {
        if (!equal(entry.name)) continue;
        if (found) return std::nullopt;
        found = entry.name;
    }
    return found;
}

}  // namespace

std::string fold_case(std::string_view name) {
    bool ascii = true;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (ascii) {
        std::string out(name);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    s.foldCase();
    std::string out;
    s.toUTF8String(out);
    return out;
}

fs::path resolve_name(const fs::path& base, std::string_view relative, NameMatch match) {
    fs::path current = base;
    size_t pos = 0;
    while (pos <= relative.size()) {
        size_t end = relative.find('/', pos);
        if (end == std::string_view::npos) end = relative.size();
        std::string_view part = relative.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty()) continue;
        fs::path exact = current / path_from_utf8(part);
        // Only a name that is not there is looked for; an unreadable one is taken as written.
        auto info = entry_info(exact);
        if (!info || info->kind != EntryKind::Missing) {
            current = std::move(exact);
            continue;
        }
        auto found = unique_match(current, part, match);
        current = found ? current / path_from_utf8(*found) : std::move(exact);
    }
    return current;
}

}  // namespace zode::platform
