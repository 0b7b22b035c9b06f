#pragma once

// The re-check with its process list given, for callers that already hold
// one and for tests that must not depend on what runs on the machine.

#include <functional>
#include <string>
#include <vector>

#include "game/client.hpp"
#include "platform/process.hpp"

namespace zode {

// The client process names among `processes`: distinct, lower-case, sorted.
std::vector<std::string> client_process_names(const std::vector<platform::ProcessInfo>& processes);
// The machine's processes named like the client, as running_clients sees them.
std::vector<platform::ProcessInfo> client_processes();

Status recheck_client_with(const GameClient& client, bool confirmed,
                           const std::function<std::vector<std::string>()>& running);

}  // namespace zode
