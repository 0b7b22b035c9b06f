#include "support/install_fixture.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "core/hash.hpp"
#include "install/plan.hpp"
#include "support/game_folder.hpp"
#include "support/package_builder.hpp"
#include "support/running_game.hpp"

namespace zode::test {

InstallFixture::InstallFixture() {
    client.root = dir.path();
    client.version = kGameVersion;
    client.lesta_confirmed = true;
    client.running = listed_processes();
    catalog.schema = 4;
    catalog.title = "Каталог";
}

void InstallFixture::make_game_client() {
    make_game_folder(dir.path(), GameFolder{.version = kGameVersion});
    auto inspected = inspect_test_client(dir.path());
    if (!inspected) throw std::runtime_error(inspected.error().full_text());
    client = *inspected;
}

std::map<std::string, std::string> InstallFixture::downloads_for(const Plan& plan) const {
    std::map<std::string, std::string> out;
    for (const auto& step : plan.steps)
        if (const auto* install = as_install(step)) out[install->release.id] = package_of(install->release);
    return out;
}

ModRelease InstallFixture::build_release(ModPackageSpec spec, std::vector<std::string> game_versions) {
    if (spec.name.empty()) spec.name = spec.id.substr(10);
    MetaXml meta{.id = spec.id, .version = spec.version, .name = spec.name, .description = ""};
    if (spec.owned_data) meta.owned_data = fmt::format("<owned_data>{}</owned_data>", *spec.owned_data);
    std::string bytes = build_package(meta, {{.name = "res/readme.txt", .data = spec.content}});
    ModRelease release;
    release.id = spec.id;
    release.name = spec.name;
    release.version = spec.version;
    release.game_versions = game_versions.empty() ? std::vector<std::string>{kGameVersion} : game_versions;
    release.filename = fmt::format("{}_{}.mtmod", spec.id, spec.version);
    release.artifact = "packages/" + release.filename;
    release.sha256 = sha256_hex(bytes);
    release.bytes = bytes.size();
    packages[spec.id + " " + spec.version] = std::move(bytes);
    return release;
}

ModRelease InstallFixture::add_release(ModPackageSpec spec, std::vector<std::string> game_versions) {
    ModRelease release = build_release(std::move(spec), std::move(game_versions));
    for (auto& existing : catalog.mods)
        if (existing.id == release.id) return existing = release;
    catalog.mods.push_back(release);
    return release;
}

ModRelease InstallFixture::add_notifier(std::string version) {
    return add_release({.id = "marivento.trv_updates", .version = std::move(version), .name = "Уведомитель"});
}

ModRelease& InstallFixture::mod(std::string_view id) {
    for (auto& release : catalog.mods)
        if (release.id == id) return release;
    throw std::runtime_error("no release " + std::string(id));
}

const std::string& InstallFixture::package_of(const ModRelease& release) const {
    return packages.at(release.id + " " + release.version);
}

Installed& InstallFixture::install(const ModRelease& release, std::string game_version) {
    Installed record;
    record.version = release.version;
    record.game_version = game_version;
    record.file = fmt::format("mods/{}/{}", game_version, release.filename);
    record.sha256 = release.sha256;
    put(record.file, package_of(release));
    return state.installed[release.id] = record;
}

void InstallFixture::uninstall(const std::string& id) {
    std::filesystem::remove(path(state.installed.at(id).file));
    state.installed.erase(id);
}

void InstallFixture::save_state() const {
    auto bytes = serialise_state(state);
    if (!bytes) throw std::runtime_error(bytes.error().full_text());
    put("mods/configs/marivento/verdalio/state.json", *bytes);
}

void InstallFixture::put(std::string_view rel, std::string_view bytes) const { write_file(dir.path() / rel, bytes); }

}  // namespace zode::test
