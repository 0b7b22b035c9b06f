#pragma once

// What the install engine itself asks about the service mods: their rank, the
// state's records of them and the service packages lying in a version folder.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "catalog/catalog.hpp"
#include "core/error.hpp"
#include "game/client.hpp"
#include "install/state.hpp"

namespace zode {

inline constexpr std::uint64_t kServiceScanBudget = 268'435'456;  // 256 MiB

// <0, 0, >0 as a ranks below, equal to, above b.
int cmp_service_releases(const ModRelease& a, const ModRelease& b);

bool has_service_mod_installed(const State& state);
bool has_manual_service_mod(const State& state);
std::optional<std::pair<std::string, Installed>> installed_record_for(const std::map<std::string, Installed>& installed,
                                                                      std::string_view game_version,
                                                                      std::string_view id);

// A quick look into a package: the id child of meta.xml's root element;
// nullopt on any failure.
std::optional<std::string> peek_root_id(const std::filesystem::path& path);

// Service packages lying in the version folder other than `release`'s own:
// relative path -> digest.
Result<std::map<std::string, std::string>> scan_service_packages(const GameClient& client,
                                                                 const ModRelease* release);

}  // namespace zode
