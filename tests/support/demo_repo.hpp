#pragma once

// A small signed repository with sample mods and a matching game folder: the
// demo's world and the end-to-end tests' default one.

#include <filesystem>
#include <string>
#include <vector>

#include "support/catalog_repo.hpp"

namespace zode::test {

// Mod ids of the sample catalog.
inline constexpr const char* kDemoLibrary = "marivento.corelib";        // needed by the panel
inline constexpr const char* kDemoPanel = "marivento.quickpanel";       // depends on the library
inline constexpr const char* kDemoRadio = "marivento.radio";            // owns data under mods/configs
inline constexpr const char* kDemoNotifier = "marivento.trv_updates";   // the notifier service mod
inline constexpr const char* kDemoGameVersion = "1.27.0.1";

struct DemoWorld {
    std::string repository_url;         // "file:///…/repo"
    std::filesystem::path trust_root;   // the trusted root document
    std::filesystem::path game;         // a complete client folder of kDemoGameVersion
};

// Fills the catalog of `repo` with the sample mods (not yet published).
void add_demo_mods(CatalogRepoBuilder& repo);
// The bytes of a sample mod's package as the catalog lists it.
std::string demo_package(const std::string& id);

// An application release of version kDemoReleaseVersion for `platform`
// ("linux-x64", "windows-x64") whose bytes are those of `executable`.
struct DemoRelease {
    std::string platform;
    std::filesystem::path executable;
};
inline constexpr const char* kDemoReleaseVersion = "0.2.0";

// Builds everything under `folder` (which must exist): folder/repo,
// folder/root.json and folder/game; the catalog offers `releases`.
DemoWorld make_demo_world(const std::filesystem::path& folder, const std::vector<DemoRelease>& releases = {});

}  // namespace zode::test
