#pragma once

// A Wine prefix: registry files written the way Wine writes them (non-ASCII
// names as \x escapes), dosdevices links, user folders and launcher files.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zode::test {

using RegistryStrings = std::vector<std::pair<std::string, std::string>>;  // value name -> text

// Text in Wine's registry quoting: "\" and quotes escaped, non-ASCII as \x.
std::string wine_reg_escape(std::string_view utf8, std::string_view specials = "\"\\");

class WinePrefixBuilder {
public:
    // Creates drive_c with users/<user>/AppData/{Roaming,Local} and ProgramData,
    // and the drive c: (linked to ../drive_c).
    explicit WinePrefixBuilder(std::filesystem::path root, bool win64 = true, std::string user = "steamuser");

    // A key of system.reg (HKLM) or user.reg (HKCU) with string values.
    WinePrefixBuilder& machine_key(std::string_view key, const RegistryStrings& strings);
    WinePrefixBuilder& user_key(std::string_view key, const RegistryStrings& strings);
    // Lines written into system.reg as they stand.
    WinePrefixBuilder& machine_lines(std::string_view lines);
    // dosdevices/<letter>: -> target.
    WinePrefixBuilder& drive(char letter, const std::filesystem::path& target);
    // Writes the registry files.
    const WinePrefixBuilder& write() const;

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] std::filesystem::path drive_c() const { return root_ / "drive_c"; }
    [[nodiscard]] std::filesystem::path app_data() const;        // Roaming
    [[nodiscard]] std::filesystem::path local_app_data() const;  // Local

private:
    std::filesystem::path root_;
    bool win64_;
    std::string user_;
    std::string machine_, user_reg_;
};

// A launcher configuration listing install folders, each both as an element
// and as an installLocation attribute.
std::string launcher_xml(const std::vector<std::string>& install_paths);

}  // namespace zode::test
