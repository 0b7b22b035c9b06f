#pragma once

// A game folder with a catalog, packages and an install state, for plan tests.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog/catalog.hpp"
#include "core/mod_id.hpp"
#include "game/client.hpp"
#include "install/plan.hpp"
#include "install/state.hpp"
#include "support/temp_dir.hpp"

namespace zode::test {

inline constexpr const char* kGameVersion = "1.2.3.4";

// Mod ids the plan tests use.
inline const std::string kRadio = "marivento.radio";
inline const std::string kLib = "marivento.lib";
inline const std::string kSkin = "marivento.skin";
inline const std::string kNotifier(ServiceModIds::notifier);
inline const std::string kLegacy(ServiceModIds::legacy);

// What a release's package declares.
struct ModPackageSpec {
    std::string id;
    std::string version;
    std::string name;
    // The inner XML of an owned_data element; none: no owned_data element.
    std::optional<std::string> owned_data;
    // Varies the bytes (and so the digest) of otherwise equal packages.
    std::string content = "content";
};

using Ids = std::set<std::string>;
using Lines = std::vector<std::string>;

struct InstallFixture {
    TempDir dir;
    GameClient client;
    Catalog catalog;
    State state = default_state();
    std::map<std::string, std::string> packages;  // "id version" -> bytes

    InstallFixture();

    // Makes the folder a complete game client and takes the client from
    // inspecting it, as every change of the folder re-checks it.
    void make_game_client();

    // A release for the client's version (unless `game_versions` says otherwise)
    // whose package is built from the spec; not in the catalog.
    ModRelease build_release(ModPackageSpec spec, std::vector<std::string> game_versions = {});
    // The same, put into the catalog in place of the release of the same id
    // (the catalog stays a view of one release per mod).
    ModRelease add_release(ModPackageSpec spec, std::vector<std::string> game_versions = {});
    ModRelease add_notifier(std::string version = "1.0.0");
    // The first catalog release of the id, to adjust it.
    ModRelease& mod(std::string_view id);
    const std::string& package_of(const ModRelease& release) const;

    // Places the release's package in its version folder and records it.
    Installed& install(const ModRelease& release, std::string game_version = kGameVersion);
    // Deletes the package and the record.
    void uninstall(const std::string& id);
    // The verified downloads of every Install step of the plan.
    std::map<std::string, std::string> downloads_for(const Plan& plan) const;
    // Writes state.json from `state`.
    void save_state() const;

    std::filesystem::path path(std::string_view rel) const { return dir.path() / rel; }
    void put(std::string_view rel, std::string_view bytes) const;
    std::string version_folder() const { return std::string("mods/") + kGameVersion; }
};

}  // namespace zode::test
