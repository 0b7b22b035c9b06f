#pragma once

// Plans: what a change of a game folder will do, built by reading the folder
// only. Nothing changes in a game folder without a plan the user has seen.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalog/catalog.hpp"
#include "core/error.hpp"
#include "core/hash.hpp"
#include "game/client.hpp"
#include "config_data/owned_data.hpp"
#include "install/state.hpp"

namespace zode {

// Largest total download of one plan.
inline constexpr std::uint64_t kMaxPlanDownload = 67'108'864;  // 64 MiB

// What the user asked for; to_purge is a subset of to_remove.
struct ModSelection {
    std::set<std::string> to_install;
    std::set<std::string> to_remove;
    std::set<std::string> to_purge;

    friend bool operator==(const ModSelection&, const ModSelection&) = default;
};

struct PlanStep {
    // Install, update or adopt this release; the only kind that is downloaded.
    struct Install {
        ModRelease release;
        friend bool operator==(const Install&, const Install&) = default;
    };
    // Package and record go, the mod's data stays.
    struct Remove {
        std::string id;
        friend bool operator==(const Remove&, const Remove&) = default;
    };
    // Package of another game version goes, the record is kept as pending.
    struct DropOutdated {
        std::string id;
        friend bool operator==(const DropOutdated&, const DropOutdated&) = default;
    };
    // The mod goes together with the listed data.
    struct Purge {
        std::string id;
        std::string sha256;  // the installed package's digest when planned
        std::vector<std::string> paths;
        std::set<std::string> categories;
        friend bool operator==(const Purge&, const Purge&) = default;
    };

    std::variant<Install, Remove, DropOutdated, Purge> kind;

    friend bool operator==(const PlanStep&, const PlanStep&) = default;
};

// The mod a step acts on.
const std::string& step_id(const PlanStep& step);
const PlanStep::Install* as_install(const PlanStep& step);

struct RemovalEntry {
    std::string id;
    std::string name;    // catalog name, or the id
    std::string sha256;  // recorded digest of the installed package
    std::optional<std::vector<DataGroup>> data_groups;  // absent when undescribable

    friend bool operator==(const RemovalEntry&, const RemovalEntry&) = default;
};

struct ManualCopy {
    std::string file;  // relative package path
    std::string sha256;

    friend bool operator==(const ManualCopy&, const ManualCopy&) = default;
};

struct Plan {
    std::vector<PlanStep> steps;
    std::vector<std::string> lines;
    std::vector<RemovalEntry> removals;
    std::map<std::string, ManualCopy> manual_snapshot;
    std::map<std::string, std::string> replace_files;  // older service packages to delete
    std::uint64_t download_bytes = 0;

    friend bool operator==(const Plan&, const Plan&) = default;
};

// Mod id -> verified package bytes of every Install step.
using DownloadedPackages = std::map<std::string, Bytes>;

// Reads the folder (state, digests, one listing) and writes nothing.
Result<Plan> build_plan(const GameClient& client, const Catalog& catalog, const std::set<std::string>& install,
                        const std::set<std::string>& remove, const std::set<std::string>& purge);

// The record exists, names `rel` and the file at `path` still has its digest.
bool installed_file_unchanged(const Installed* record, std::string_view rel, const std::filesystem::path& path);
// The record names "mods/{game version}/{file_name}".
bool is_record_file(const Installed* record, const GameClient& client, std::string_view file_name);

// Turns the data categories the user ticked per removed mod into full or plain
// removals, from the descriptions the plan recorded.
Result<Plan> check_removal_selection(const Plan& plan, const std::map<std::string, std::set<std::string>>& choices);

}  // namespace zode
