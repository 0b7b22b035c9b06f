#pragma once

// The digest of a mod's data folder (names, kinds, sizes and file digests of
// the whole tree, links refused) and the trusted source of what data a removal
// may delete.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config_data/owned_data.hpp"
#include "core/error.hpp"

namespace zode {

struct GameClient;
struct Installed;
struct State;

inline constexpr std::string_view kDataTreePrefix{"Verdalio-owned-data-tree-v1\0", 28};
inline constexpr std::size_t kMaxDataTreeEntries = 4'096;  // records, the folder included
inline constexpr std::size_t kMaxDataTreeDepth = 32;
inline constexpr std::uint64_t kMaxDataTreeBytes = 134'217'728;

// The tree digest when a folder is expected, else the file's SHA-256; 64
// lower-case hex characters.
Result<std::string> hash_data(const std::filesystem::path& path, bool folder_expected);
// One plain path component as UTF-8 text.
Result<std::string> data_path_component(const std::filesystem::path& component);

// The data groups a removal of the mod may delete: the record's own
// description, else the meta.xml of its package proven unchanged.
Result<std::vector<DataGroup>> removal_data_check(const GameClient& client, std::string_view id,
                                                  const Installed& record);
Result<std::vector<DataGroup>> removal_data_check_at(const std::filesystem::path& root, std::string_view id,
                                                     const Installed& record);

// flatten_group_paths of the groups; nullopt without groups.
Result<std::optional<std::vector<std::string>>> record_group_paths(
    std::string_view id, const std::optional<std::vector<DataGroup>>& groups);
// removal_data_check of the record; nullopt without a record (nullptr).
Result<std::optional<std::vector<DataGroup>>> record_removal_groups(const Installed* record,
                                                                    const GameClient& client, std::string_view id);
// The groups, once their paths are valid and clash with no other mod of the state.
Result<std::vector<DataGroup>> checked_group_paths(const Result<std::vector<DataGroup>>& groups, const State& state,
                                                   std::string_view id);

}  // namespace zode
