/*
 * Holds the pure checks for text from outside (relative paths, package file names, game versions,
 * mod ids) plus version ordering and file hashing. safe_join accepts a path when either
 * validate_relative_path or is_package_path passes, then walks it one component at a time from the
 * root and stops at any link. General paths allow only ASCII letters, digits, '.', '_' and '-'.
 * Package file names may hold strict UTF-8 without control or forbidden characters.
 * hash_file_checked opens without following links and checks the bytes read against the size
 * reported for the open file.
 */
#include "install/rules.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/files.hpp"

namespace zode {

namespace {

constexpr std::size_t kMaxRelativePath = 240;
constexpr std::size_t kMaxPackageName = 200;
constexpr std::size_t kMaxVersionGroup = 8;
constexpr std::size_t kHashBlock = 65'536;

constexpr std::string_view kInvalidPath = "Недопустимый путь: {}";
constexpr std::string_view kBadFileType = "Неверный тип или слишком большой файл";

// Empty parts are kept: "a//b" gives "a", "", "b", a trailing separator gives a final empty part,
// and empty text gives one empty part, which callers then refuse as an empty component.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        auto cut = text.find(separator);
        parts.push_back(text.substr(0, cut));
        if (cut == std::string_view::npos) return parts;
        text.remove_prefix(cut + 1);
    }
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text before the first '.', the whole name when it has none.
std::string_view stem_of(std::string_view name) { return name.substr(0, name.find('.')); }

// Trailing dots and spaces are refused both in package names and in every path component.
bool ends_in_dot_or_space(std::string_view name) { return name.ends_with('.') || name.ends_with(' '); }

bool is_strict_path_char(char c) { return is_ascii_alpha(c) || is_ascii_digit(c) || c == '.' || c == '_' || c == '-'; }

std::unexpected<Error> invalid_path(std::string_view path) { return fail(fmt::format(fmt::runtime(kInvalidPath), path)); }

// One code point of strict UTF-8 at the front of `text`; nullopt when the
// bytes are not UTF-8 at all.
std::optional<char32_t> next_code_point(std::string_view& text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The caller must pass non-empty text, since the lead byte is read before any size check.
    unsigned char lead = byte(0);
    std::size_t length;
    char32_t cp;
    if (lead < 0x80) {
        text.remove_prefix(1);
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // A sequence cut short by the end of the text counts as not UTF-8.
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    // Smallest value allowed for each sequence length. For example, the bytes C0 80 decode to 0,
    // below 0x80, so overlong forms fail, as do values above 0x10FFFF and surrogates.
    static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kShortest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    text.remove_prefix(length);
    return cp;
}

bool is_package_file_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxPackageName || ends_in_dot_or_space(name)) return false;
    std::string lower(name);
    for (char& c : lower) c = ascii_lower(c);
    // The suffix is compared case-insensitively, so "Pack.MTMOD" passes here.
    if (lower.size() <= 5 || !lower.ends_with(".mtmod")) return false;
    std::string_view rest = name;
    while (!rest.empty()) {
        auto cp = next_code_point(rest);
        if (!cp) return false;
        // C0 and C1 control code points and DEL are refused, and so are the characters listed
        // next.
        if (*cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F)) return false;
        if (std::u32string_view(U"<>:\"/\\|?*").find(*cp) != std::u32string_view::npos) return false;
    }
    // The reserved check uses the text before the first dot, so "nul.mtmod" and "Aux.v2.mtmod" are
    // refused.
    return !is_reserved_device_name(stem_of(name));
}

bool is_version_group(std::string_view group) {
    if (group.empty() || group.size() > kMaxVersionGroup) return false;
    for (char c : group)
        if (!is_ascii_digit(c)) return false;
    return true;
}

std::uint64_t parse_version_group(std::string_view group) {
    // A leading '+' is dropped. An empty group, any other non-digit, or a value too large for 64
    // bits yields 0 rather than an error.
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

bool is_service_id(std::string_view id) {
    for (auto service : ServiceModIds::all)
        if (id == service) return true;
    return false;
}

bool is_reserved_device_name(std::string_view stem) {
    static constexpr std::string_view kReserved[] = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    // Only stems of three or four characters can match, and case is ignored, so "con" matches CON.
    if (stem.size() < 3 || stem.size() > 4) return false;
    std::string upper(stem);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (auto name : kReserved)
        if (upper == name) return true;
    return false;
}

Status validate_relative_path(std::string_view path) {
    if (path.empty() || path.size() > kMaxRelativePath) return invalid_path(path);
    // Backslashes and colons are refused anywhere, so drive letters and a second separator style
    // cannot appear.
    if (path.find_first_of("\\:") != std::string_view::npos) return invalid_path(path);
    if (path.starts_with('/')) return invalid_path(path);
    for (auto component : split(path, '/')) {
        if (component.empty() || component == "." || component == "..") return invalid_path(path);
        if (ends_in_dot_or_space(component)) return invalid_path(path);
        for (char c : component)
            if (!is_strict_path_char(c)) return invalid_path(path);
        // For example, "data/aux.cfg" passes every character test but fails here with the
        // reserved-name message.
        if (is_reserved_device_name(stem_of(component))) return fail_f("Зарезервированное имя: {}", path);
    }
    return {};
}

bool is_package_path(std::string_view path) {
    auto parts = split(path, '/');
    // Exactly "mods/<four-group version>/<package file name>", the only accepted form whose last
    // part may hold non-ASCII text.
    return parts.size() == 3 && parts[0] == "mods" && is_version_folder(parts[1]) && is_package_file_name(parts[2]);
}

Result<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view path) {
    // Either rule is enough; the package-path rule lets through UTF-8 package names that the
    // strict rule refuses.
    if (!validate_relative_path(path) && !is_package_path(path)) return invalid_path(path);
    std::filesystem::path full = root;
    for (auto component : split(path, '/')) {
        full /= std::string(component);
        // Each prefix is looked at in turn, so a link at any depth, not only at the last
        // component, stops the join.
        auto info = ZODE_TRY(platform::entry_info(full));
        if (info.kind == platform::EntryKind::Link)
            return fail_f("Ссылка или точка перенаправления: {}", full.string());
    }
    return full;
}

bool is_game_version(std::string_view text) {
    auto groups = split(text, '.');
    if (groups.size() != 3 && groups.size() != 4) return false;
    for (auto group : groups)
        if (!is_version_group(group)) return false;
    return true;
}

// A version folder needs exactly four groups, while is_game_version also takes three.
bool is_version_folder(std::string_view text) { return split(text, '.').size() == 4 && is_game_version(text); }

std::vector<std::uint64_t> parse_version_parts(std::string_view text) {
    std::vector<std::uint64_t> parts;
    for (auto group : split(text, '.')) parts.push_back(parse_version_group(group));
    return parts;
}

// Groups compare numerically from the left: "1.10.0" beats "1.9.5" since 10 > 9. When one version
// is a prefix of the other, the longer wins, so "1.2.0" beats "1.2".
bool version_greater(std::string_view a, std::string_view b) {
    auto left = parse_version_parts(a);
    auto right = parse_version_parts(b);
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i)
        if (left[i] != right[i]) return left[i] > right[i];
    return left.size() > right.size();
}

std::string sha256_hex(BytesView bytes) { return hex_lower(sha256_raw(bytes)); }

Result<std::string> hash_file_checked(const std::filesystem::path& path) {
    // Links, non-regular files and too-large opens all give the same file-type message; other open
    // failures pass their own error on.
    auto file = platform::open_read(path, {.follow_links = false, .require_regular = true});
    if (!file) {
        switch (file.error().problem) {
            case platform::OpenProblem::Link:
            case platform::OpenProblem::NotRegular:
            case platform::OpenProblem::TooLarge: return fail(std::string(kBadFileType));
            default: return fail(file.error().error);
        }
    }
    auto info = ZODE_TRY(platform::file_info(*file));
    // The size read from the open descriptor is the limit check now and is compared with the byte
    // total after reading.
    if (info.kind != platform::EntryKind::File || info.size > kMaxHashedFile) return fail(std::string(kBadFileType));

    Sha256 digest;
    std::string block(kHashBlock, '\0');
    std::uint64_t total = 0;
    while (true) {
        ssize_t n = ::read(file->fd(), block.data(), block.size());
        if (n < 0) {
            // Interrupted reads are retried rather than failing the hash.
            if (errno == EINTR) continue;
            return fail(system_error(errno));
        }
        if (n == 0) break;
        digest.update(block.data(), static_cast<std::size_t>(n));
        total += static_cast<std::uint64_t>(n);
        if (total > kMaxHashedFile) return fail("Файл вырос во время проверки");
    }
    // A total that differs from the size seen at open means the file changed while it was being
    // hashed.
    if (total != info.size) return fail("Файл изменился во время проверки");
    return digest.finish_hex();
}

bool is_mod_id(std::string_view text) {
    constexpr std::string_view prefix = "marivento.";
    // Length must be 10 to 100 with the prefix, and only lower-case ASCII letters, digits, '.',
    // '_' and '-' pass, so any upper case fails.
    if (text.size() < 10 || text.size() > 100 || !text.starts_with(prefix)) return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || is_ascii_digit(c) || c == '.' || c == '_' || c == '-')) return false;
    return true;
}

}  // namespace zode
