#include "install/apply.hpp"
#include "main/choose_client.hpp"
#include "main/commands.hpp"

namespace zode {

Status run_verify(const CommandInputs& in, std::ostream& out) {
    GameClient client = ZODE_TRY(choose_client(in));
    auto lines = ZODE_TRY(installed_status(client));
    for (const auto& line : lines) out << line << '\n';
    out.flush();
    return {};
}

}  // namespace zode
