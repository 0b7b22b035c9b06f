#pragma once

// What data a mod declares as its own under "mods/configs", and the checks that
// keep one mod's declaration away from the launcher and from other mods.

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace zode {

// One category of a mod's data.
struct DataGroup {
    std::string id;                  // a category id of kDataCategories
    std::vector<std::string> paths;  // relative data paths

    friend bool operator==(const DataGroup&, const DataGroup&) = default;
};

enum class DataCategory { Playlists, Settings, History, Cache, Other, Unclassified };

struct DataCategoryInfo {
    DataCategory category;
    std::string_view id;
    std::string_view display_name;
};

// In canonical order. "unclassified" is never written by a mod: it holds the
// plain `path` children of owned_data.
inline constexpr std::array<DataCategoryInfo, 6> kDataCategories = {{
    {DataCategory::Playlists, "playlists", "Плейлисты"},
    {DataCategory::Settings, "settings", "Настройки и конфигурации"},
    {DataCategory::History, "history", "История и сохранённые отчёты"},
    {DataCategory::Cache, "cache", "Кэш"},
    {DataCategory::Other, "other", "Прочие данные"},
    {DataCategory::Unclassified, "unclassified", "Данные без разделения на категории"},
}};
inline constexpr std::string_view kUnclassifiedCategory = "unclassified";

// The launcher's own folders; no mod may own them, anything in them or around them.
inline constexpr std::array<std::string_view, 2> kLauncherDataFolders = {
    "mods/configs/marivento/verdalio", "mods/configs/marivento/trv"};

inline constexpr std::size_t kMaxDataPaths = 32;       // per mod, over all groups
inline constexpr std::size_t kMaxMetaDataPaths = 8;    // path elements in one meta.xml
inline constexpr std::size_t kMaxDataGroups = 6;

std::optional<DataCategory> data_category(std::string_view id);
// The display name of a category id; nullopt for an unknown id.
std::optional<std::string_view> category_display_name(std::string_view id);

// "mods/configs/marivento/{name}" and "mods/configs/{id}".
Result<std::array<std::string, 2>> owner_roots(std::string_view id);
// Equal, or one is the other followed by "/" and more.
bool paths_overlap(std::string_view a, std::string_view b);

Status validate_data_path(std::string_view id, std::string_view path);
// Sorted, without duplicates and without paths nested in another one.
Result<std::vector<std::string>> validate_data_paths(std::string_view id, const std::vector<std::string>& paths);
// Empty, or one "unclassified" group holding the validated paths.
Result<std::vector<DataGroup>> groups_from_plain_paths(std::string_view id, const std::vector<std::string>& paths);
// Known categories at most once each, non-empty, not overlapping; canonical order.
Result<std::vector<DataGroup>> validate_data_groups(std::string_view id, const std::vector<DataGroup>& groups);
// validate_data_paths of every path of every group.
Result<std::vector<std::string>> flatten_group_paths(std::string_view id, const std::vector<DataGroup>& groups);

// The validated paths of the chosen categories.
Result<std::vector<std::string>> resolve_removal_categories(std::string_view id, const std::vector<DataGroup>& groups,
                                                            const std::set<std::string>& chosen);
// "Настройки {} пересекаются с данными {}" when the paths touch the other mod's roots or paths.
Status check_foreign_roots(std::string_view id, const std::vector<std::string>& paths, std::string_view other_id,
                           const std::vector<std::string>& other_paths);
// The new groups plus the old paths that the new ones no longer cover.
Result<std::vector<DataGroup>> merge_data_groups(std::string_view id, const std::vector<DataGroup>& old_groups,
                                                 const std::vector<DataGroup>& new_groups);

// JSON form {"id", "paths"} (or [id, paths]); unknown keys are refused.
Result<DataGroup> data_group_from_json(const json::Value& value);
json::Ordered data_group_to_json(const DataGroup& group);

}  // namespace zode
