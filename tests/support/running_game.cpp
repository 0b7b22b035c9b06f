#include "support/running_game.hpp"

#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "game/recheck.hpp"

namespace zode::test {

ClientProcesses listed_processes(std::vector<std::string> names) {
    return ClientProcesses{[names = std::move(names)] { return names; }};
}

Result<GameClient> inspect_test_client(const std::filesystem::path& path) {
    GameClient client = ZODE_TRY(inspect_client(path));
    client.running = listed_processes();
    return client;
}

void stop_at_foreign_game(const std::string& err) {
    constexpr std::string_view refusal = "Сначала закройте игру: ";
    const auto at = err.find(refusal);
    if (at == std::string::npos) return;
    const auto from = at + refusal.size();
    const std::string named = err.substr(from, err.find('\n', from) - from);
    // The ids tell which processes to end.
    std::vector<std::string> running;
    for (const auto& process : client_processes())
        for (const auto& name : client_process_names({process})) running.push_back(fmt::format("{} {}", name, process.pid));
    throw std::runtime_error(fmt::format("a game client this test did not start runs on the machine: {} (running now: {})",
                                         named, running.empty() ? "none" : fmt::format("{}", fmt::join(running, ", "))));
}

}  // namespace zode::test
