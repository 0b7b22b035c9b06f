#include "gui/screens.hpp"

namespace zode::gui {

void show_settings(ManagerApp&, FrameContext&) {}

}  // namespace zode::gui
