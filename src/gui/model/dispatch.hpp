#pragma once

// The only place where job results enter the window's state.

#include <string>
#include <string_view>
#include <vector>

#include "gui/model/app.hpp"
#include "gui/model/messages.hpp"

namespace zode::gui {

// Applies every waiting message in the order received; never waits.
void dispatch_messages(ManagerApp& app);
// Applies one message.
void apply_message(ManagerApp& app, GuiMessage message);

// The file-check report lines that do not end in ": исправен".
std::vector<std::string> lines_needing_attention(const std::vector<std::string>& report);

}  // namespace zode::gui
