#pragma once

// The plan makers every caller uses: they only read the folder and the catalog.

#include "catalog/catalog.hpp"
#include "core/error.hpp"
#include "game/client.hpp"
#include "install/plan.hpp"

namespace zode {

Result<Plan> prepare_install(const GameClient& client, const Catalog& catalog, const ModSelection& selection);
Result<Plan> prepare_update_plan(const GameClient& client, const Catalog& catalog);
Result<Plan> prepare_notifier(const GameClient& client, const Catalog& catalog);

}  // namespace zode
