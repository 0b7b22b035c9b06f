#include "support/model_fixture.hpp"

#include <fmt/format.h>

#include "support/running_game.hpp"

namespace zode::test {

ModRelease release(const std::string& id, const std::string& version, std::vector<std::string> game_versions) {
    ModRelease r;
    r.id = id;
    r.name = "Мод " + id;
    r.description = "Описание";
    r.author = "marivento";
    r.version = version;
    r.game_versions = std::move(game_versions);
    r.filename = fmt::format("{}_{}.mtmod", id, version);
    r.artifact = "packages/" + r.filename;
    r.sha256 = sha256_hex(id + " " + version);
    r.bytes = 100;
    return r;
}

Installed record_of(const ModRelease& release, const std::string& game_version) {
    Installed r;
    r.version = release.version;
    r.game_version = game_version;
    r.file = fmt::format("mods/{}/{}", game_version, release.filename);
    r.sha256 = release.sha256;
    return r;
}

GameClient client(const std::string& version, const std::filesystem::path& root) {
    return GameClient{.root = root, .version = version, .lesta_confirmed = true, .test_client = false};
}

SignedRepository repository_with(std::vector<ModRelease> mods, std::vector<LauncherRelease> launcher) {
    SignedRepository repo;
    repo.catalog.schema = 4;
    repo.catalog.title = "Каталог";
    repo.catalog.mods = std::move(mods);
    repo.catalog.launcher = std::move(launcher);
    return repo;
}

std::unique_ptr<gui::ManagerApp> bare_app() {
    auto app = std::make_unique<gui::ManagerApp>();
    auto channel = gui::JobChannel::make();
    app->job_sender = channel.sender;
    app->job_receiver = std::move(channel.receiver);
    app->runner.sender = app->job_sender;
    app->runner.services.running_clients = listed_processes().list;
    app->textures = std::make_shared<FakeTextures>();
    return app;
}

}  // namespace zode::test
