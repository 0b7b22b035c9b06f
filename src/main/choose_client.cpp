/*
 * Picks the client a command works on, from --game or from detection, and prints the detected
 * list.
 */
#include "main/choose_client.hpp"

#include <fmt/format.h>

namespace zode {

Result<GameClient> choose_client(const CommandInputs& in) { return choose_client(in, detect_clients); }

Result<GameClient> choose_client(const CommandInputs& in, const ClientDetector& detect) {
    if (in.game_dir) return inspect_client(*in.game_dir);
    auto clients = detect();
    // Zero or several detected clients fail with their count; a single one is inspected again from
    // its root.
    if (clients.size() != 1) return fail_f("Укажите --game: найдено клиентов {}", clients.size());
    return inspect_client(clients.front().root);
}

void print_detected_clients(const std::vector<GameClient>& clients, std::ostream& out) {
    for (const auto& client : clients)
        out << fmt::format("{}\t{}\t{}\n", client.version, client.lesta_confirmed ? "Леста" : "нужно подтверждение",
                           display_path(client.root));
}

}  // namespace zode
