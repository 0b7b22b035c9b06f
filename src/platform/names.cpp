#include "platform/names.hpp"

#include <string>

#include <unicode/unistr.h>

#include "core/path_text.hpp"

namespace zode::platform {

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

fs::path resolve_name(const fs::path& base, std::string_view relative, NameMatch match, const NameSearch& search) {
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
        auto found = name_in_other_case(current, part, match, search);
        current = found ? current / path_from_utf8(*found) : std::move(exact);
    }
    return current;
}

}  // namespace zode::platform
