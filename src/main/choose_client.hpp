#pragma once

// The game client a command works on: the "--game" folder, else the one
// client that detection finds.

#include <functional>
#include <ostream>
#include <vector>

#include "core/error.hpp"
#include "game/client.hpp"
#include "main/commands.hpp"

namespace zode {

using ClientDetector = std::function<std::vector<GameClient>()>;

// The folder is always inspected afresh: a confirmation that detection took
// from the preferences does not carry over.
Result<GameClient> choose_client(const CommandInputs& in);
Result<GameClient> choose_client(const CommandInputs& in, const ClientDetector& detect);

// The lines of `detect`: version, tab, confirmation, tab, shown root.
void print_detected_clients(const std::vector<GameClient>& clients, std::ostream& out);

}  // namespace zode
