#include "core/relative_path.hpp"

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "core/version.hpp"

namespace zode {

namespace {

constexpr std::size_t kMaxRelativePath = 240;
constexpr std::size_t kMaxPackageName = 200;

constexpr std::string_view kInvalidPath = "Недопустимый путь: {}";

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The text before the first '.', the whole name when it has none.
std::string_view stem_of(std::string_view name) { return name.substr(0, name.find('.')); }

bool ends_in_dot_or_space(std::string_view name) { return name.ends_with('.') || name.ends_with(' '); }

bool is_strict_path_char(char c) { return is_ascii_alpha(c) || is_ascii_digit(c) || c == '.' || c == '_' || c == '-'; }

std::unexpected<Error> invalid_path(std::string_view path) { return fail(fmt::format(fmt::runtime(kInvalidPath), path)); }

bool is_package_file_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxPackageName || ends_in_dot_or_space(name)) return false;
    std::string lower = ascii_lower(name);
    if (lower.size() <= 5 || !lower.ends_with(".mtmod")) return false;
    auto code_points = utf8_code_points(name);
    if (!code_points) return false;
    for (char32_t cp : *code_points) {
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
        if (std::u32string_view(U"<>:\"/\\|?*").find(cp) != std::u32string_view::npos) return false;
    }
    return !is_reserved_device_name(stem_of(name));
}

}  // namespace

bool is_reserved_device_name(std::string_view stem) {
    static constexpr std::string_view kReserved[] = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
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
    if (path.find_first_of("\\:") != std::string_view::npos) return invalid_path(path);
    if (path.starts_with('/')) return invalid_path(path);
    for (auto component : split_parts(path, '/')) {
        if (component.empty() || component == "." || component == "..") return invalid_path(path);
        if (ends_in_dot_or_space(component)) return invalid_path(path);
        for (char c : component)
            if (!is_strict_path_char(c)) return invalid_path(path);
        if (is_reserved_device_name(stem_of(component))) return fail_f("Зарезервированное имя: {}", path);
    }
    return {};
}

bool is_package_path(std::string_view path) {
    auto parts = split_parts(path, '/');
    return parts.size() == 3 && parts[0] == "mods" && is_version_folder(parts[1]) && is_package_file_name(parts[2]);
}

}  // namespace zode
