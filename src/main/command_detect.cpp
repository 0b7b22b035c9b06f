#include "game/client.hpp"
#include "main/choose_client.hpp"
#include "main/commands.hpp"

namespace zode {

Status run_detect(const CommandInputs&, std::ostream& out) {
    print_detected_clients(detect_clients(), out);
    return {};
}

}  // namespace zode
