#include "gui/screens.hpp"

namespace zode::gui {

void show_detail_column(ManagerApp&, FrameContext&) {}

}  // namespace zode::gui
