#include "gui/screens.hpp"

namespace zode::gui {

void show_footer(ManagerApp&, FrameContext&) {}

}  // namespace zode::gui
