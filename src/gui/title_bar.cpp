#include "gui/screens.hpp"

namespace zode::gui {

void show_title_bar(ManagerApp&, FrameContext&) {}

}  // namespace zode::gui
