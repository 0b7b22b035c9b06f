#pragma once

// The running game as a test sees it. A test that changes a game folder in its
// own process re-checks against a list it hands in, never the machine's
// processes: a client run beside the suite (another suite's, a player's own
// under Wine) would refuse its changes. Only the tests of the process scan
// look at the machine.

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "game/client.hpp"

namespace zode::test {

// A process list that always names `names`; none: no game runs.
ClientProcesses listed_processes(std::vector<std::string> names = {});

// inspect_client, the client re-checking against no running game.
Result<GameClient> inspect_test_client(const std::filesystem::path& path);

// The built program refused because a client runs that the test did not
// start: throws, ending the test with one line that names the processes.
// `err` is what the program printed on its standard error.
void stop_at_foreign_game(const std::string& err);

}  // namespace zode::test
