#pragma once

// The digest of a mod's data folder: names, kinds, sizes and file digests of
// the whole tree, links refused.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config_data/owned_data.hpp"
#include "core/error.hpp"

namespace zode {

inline constexpr std::string_view kDataTreePrefix{"Verdalio-owned-data-tree-v1\0", 28};
inline constexpr std::size_t kMaxDataTreeEntries = 4'096;  // records, the folder included
inline constexpr std::size_t kMaxDataTreeDepth = 32;
inline constexpr std::uint64_t kMaxDataTreeBytes = 134'217'728;

// The tree digest when a folder is expected, else the file's SHA-256; 64
// lower-case hex characters.
Result<std::string> hash_data(const std::filesystem::path& path, bool folder_expected);
// One plain path component as UTF-8 text.
Result<std::string> data_path_component(const std::filesystem::path& component);

// flatten_group_paths of the groups; nullopt without groups.
Result<std::optional<std::vector<std::string>>> record_group_paths(
    std::string_view id, const std::optional<std::vector<DataGroup>>& groups);

}  // namespace zode
