#pragma once

// The operations that change or examine a game folder for the user: applying a
// plan as one transaction, saving the update settings, checking the files.

#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "game/client.hpp"
#include "install/plan.hpp"
#include "install/state.hpp"
#include "install/transaction.hpp"
#include "source/source.hpp"

namespace zode {

inline constexpr std::size_t kMaxDataDeletions = 64;

// Re-checks everything the plan was made from, then writes it in one
// transaction; gives the state now on disk.
Result<State> apply_plan(const GameClient& client, const Plan& plan, const DownloadedPackages& packages,
                         bool confirmed, const std::optional<Source>& source);

// Writes `notifications`, `auto_update` and `seen` of `wanted` into state.json.
Status save_state_settings(const GameClient& client, const State& wanted, bool confirmed);

// "{id}: {status}" for every installed mod, in id order.
Result<std::vector<std::string>> installed_status(const GameClient& client);

// Adds the deletion of the record's package, refusing one that was edited.
Status check_installed_file(const GameClient& client, const Installed& record, FileOps& ops);

}  // namespace zode
