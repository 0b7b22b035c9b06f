#include "game/client.hpp"
#include "install/transaction.hpp"
#include "main/choose_client.hpp"
#include "main/commands.hpp"

namespace zode {

Status run_recover(const CommandInputs& in, std::ostream& out) {
    auto client = ZODE_TRY(choose_client(in));
    ZODE_TRY(lock_and_recover(client, in.confirm_lesta));
    out << "Восстановление завершено\n";
    return {};
}

}  // namespace zode
