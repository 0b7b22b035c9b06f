#include "gui/screens.hpp"

namespace zode::gui {

void show_resize_handles(ManagerApp&, FrameContext&) {}

}  // namespace zode::gui
