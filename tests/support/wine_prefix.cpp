#include "support/wine_prefix.hpp"

#include <fmt/format.h>

#include <unicode/unistr.h>

#include "support/temp_dir.hpp"

namespace zode::test {

namespace fs = std::filesystem;

std::string wine_reg_escape(std::string_view utf8, std::string_view specials) {
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i) {
        char16_t c = s.charAt(i);
        if (c > 127) {
            // A following hex digit would be read as part of a short escape.
            bool hex_next = i + 1 < s.length() && s.charAt(i + 1) < 128 && std::isxdigit(s.charAt(i + 1));
            out += hex_next ? fmt::format("\\x{:04x}", static_cast<unsigned>(c)) : fmt::format("\\x{:x}", static_cast<unsigned>(c));
            continue;
        }
        if (specials.find(static_cast<char>(c)) != std::string_view::npos) out += '\\';
        out += static_cast<char>(c);
    }
    return out;
}

namespace {

std::string key_block(std::string_view key, const RegistryStrings& strings) {
    // Key names keep "\" as the separator, written doubled.
    std::string out = "\n[" + wine_reg_escape(key, "\\[]") + "] 1700000000\n#time=1da0000000000000\n";
    for (const auto& [name, value] : strings)
        out += (name == "@" ? std::string("@") : "\"" + wine_reg_escape(name) + "\"") + "=\"" + wine_reg_escape(value) + "\"\n";
    return out;
}

}  // namespace

WinePrefixBuilder::WinePrefixBuilder(fs::path root, bool win64, std::string user)
    : root_(std::move(root)), win64_(win64), user_(std::move(user)) {
    fs::create_directories(app_data());
    fs::create_directories(local_app_data());
    fs::create_directories(drive_c() / "ProgramData");
    fs::create_directories(root_ / "dosdevices");
    drive('c', "../drive_c");
}

WinePrefixBuilder& WinePrefixBuilder::machine_key(std::string_view key, const RegistryStrings& strings) {
    machine_ += key_block(key, strings);
    return *this;
}

WinePrefixBuilder& WinePrefixBuilder::user_key(std::string_view key, const RegistryStrings& strings) {
    user_reg_ += key_block(key, strings);
    return *this;
}

WinePrefixBuilder& WinePrefixBuilder::machine_lines(std::string_view lines) {
    machine_ += "\n";
    machine_ += lines;
    machine_ += "\n";
    return *this;
}

WinePrefixBuilder& WinePrefixBuilder::drive(char letter, const fs::path& target) {
    fs::path link = root_ / "dosdevices" / std::string{letter, ':'};
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_directory_symlink(target, link);
    return *this;
}

const WinePrefixBuilder& WinePrefixBuilder::write() const {
    std::string arch = win64_ ? "#arch=win64\n" : "#arch=win32\n";
    write_file(root_ / "system.reg", "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n" + arch + machine_);
    write_file(root_ / "user.reg",
               "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n" + arch + user_reg_);
    return *this;
}

fs::path WinePrefixBuilder::app_data() const { return drive_c() / "users" / user_ / "AppData/Roaming"; }
fs::path WinePrefixBuilder::local_app_data() const { return drive_c() / "users" / user_ / "AppData/Local"; }

std::string launcher_xml(const std::vector<std::string>& install_paths) {
    auto escaped = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
            }
        }
        return out;
    };
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<protocol name=\"game_center\"><application><games>";
    for (const auto& path : install_paths)
        out += "<game installLocation=\"" + escaped(path) + "\"><installation_path>" + escaped(path) +
               "</installation_path></game>";
    return out + "</games></application></protocol>\n";
}

}  // namespace zode::test
