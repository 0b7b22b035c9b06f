#include "support/file_rules.hpp"

namespace zode::test {

bool files_have_modes() { return false; }
bool path_through_a_file_is_an_error() { return false; }
bool no_replace_move_can_fall_back_to_a_link() { return false; }

}  // namespace zode::test
