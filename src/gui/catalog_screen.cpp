#include "gui/screens.hpp"

namespace zode::gui {

void show_catalog_screen(ManagerApp&, FrameContext&) {}

}  // namespace zode::gui
