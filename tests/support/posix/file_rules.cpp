#include "support/file_rules.hpp"

namespace zode::test {

std::filesystem::path canonical(const std::filesystem::path& path) { return std::filesystem::canonical(path); }

bool files_have_modes() { return true; }
bool path_through_a_file_is_an_error() { return true; }
bool no_replace_move_can_fall_back_to_a_link() { return true; }

}  // namespace zode::test
