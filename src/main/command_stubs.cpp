#include "main/commands.hpp"

namespace zode {

namespace {
Status not_yet() { return fail("Команда ещё не поддерживается"); }
}  // namespace

Status run_change(ChangeCommand, const CommandInputs&, std::ostream&) { return not_yet(); }
Status run_verify(const CommandInputs&, std::ostream&) { return not_yet(); }
Status run_recover(const CommandInputs&, std::ostream&) { return not_yet(); }

}  // namespace zode
