#include "game/client.hpp"
#include "main/choose_client.hpp"
#include "main/commands.hpp"

namespace zode {

Status run_inspect(const CommandInputs& in, std::ostream& out) {
    GameClient client = ZODE_TRY(choose_client(in));
    std::string json = ZODE_TRY(write_client_json(client));
    out << json << '\n';
    return {};
}

}  // namespace zode
