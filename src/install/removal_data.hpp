#pragma once

// The trusted source of what data a removal may delete, and the check that a
// mod's data stays clear of every other mod of the install state.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config_data/owned_data.hpp"
#include "core/error.hpp"
#include "game/client.hpp"
#include "install/state.hpp"

namespace zode {

// The data groups a removal of the mod may delete: the record's own
// description, else the meta.xml of its package proven unchanged.
Result<std::vector<DataGroup>> removal_data_check(const GameClient& client, std::string_view id,
                                                  const Installed& record);
Result<std::vector<DataGroup>> removal_data_check_at(const std::filesystem::path& root, std::string_view id,
                                                     const Installed& record);
// removal_data_check of the record; nullopt without a record (nullptr).
Result<std::optional<std::vector<DataGroup>>> record_removal_groups(const Installed* record,
                                                                    const GameClient& client, std::string_view id);
// The groups, once their paths are valid and clash with no other mod of the state.
Result<std::vector<DataGroup>> checked_group_paths(const Result<std::vector<DataGroup>>& groups, const State& state,
                                                   std::string_view id);
// check_foreign_roots against every installed, then every pending record.
Status check_mod_data_ownership(const State& state, std::string_view id, const std::vector<std::string>& paths);

}  // namespace zode
