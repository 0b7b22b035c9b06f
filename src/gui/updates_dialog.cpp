#include "gui/screens.hpp"

namespace zode::gui {

bool show_updates_dialog(ManagerApp&, FrameContext&) { return false; }

}  // namespace zode::gui
