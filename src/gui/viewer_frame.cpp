#include "gui/screens.hpp"

namespace zode::gui {

void show_viewer_frame(ManagerApp&, FrameContext&) {}

}  // namespace zode::gui
