#include "main/commands.hpp"
#include "self_update/apply_job.hpp"

namespace zode {

namespace {
Status not_yet() { return fail("Команда ещё не поддерживается"); }
}  // namespace

Status run_self_update(const CommandInputs&, std::ostream&) { return not_yet(); }
Status apply_update_job(const std::filesystem::path&) { return not_yet(); }

}  // namespace zode
