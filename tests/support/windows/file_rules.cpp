#include "support/file_rules.hpp"

#include <string>

namespace zode::test {

std::filesystem::path canonical(const std::filesystem::path& path) {
    const std::wstring plain = std::filesystem::canonical(path).native();
    if (plain.starts_with(L"\\\\?\\")) return plain;
    if (plain.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + plain.substr(2);
    return L"\\\\?\\" + plain;
}

bool files_have_modes() { return false; }
bool path_through_a_file_is_an_error() { return false; }
bool no_replace_move_can_fall_back_to_a_link() { return false; }

}  // namespace zode::test
