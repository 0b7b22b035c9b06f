#include "gui/screens.hpp"

namespace zode::gui {

bool show_message_dialog(ManagerApp&, FrameContext&, std::string_view) { return false; }

}  // namespace zode::gui
