#include "support/demo_repo.hpp"

#include <stdexcept>
#include <vector>

#include "support/game_folder.hpp"
#include "support/package_builder.hpp"
#include "support/temp_dir.hpp"

namespace zode::test {

namespace {

struct DemoMod {
    const char* id;
    const char* version;
    const char* name;
    const char* description;
    std::vector<std::string> game_versions;
    std::vector<std::string> dependencies;
    const char* owned_data;  // the owned_data element, or ""
    const char* script;      // the one file the package carries
};

const std::vector<DemoMod>& demo_mods() {
    static const std::vector<DemoMod> mods = {
        {kDemoLibrary, "1.0.0", "Общая библиотека", "Общий код для модов панели", {kDemoGameVersion}, {}, "",
         "res_mods/scripts/client/gui/mods/corelib.py"},
        {kDemoPanel, "1.2.0", "Быстрая панель", "Панель быстрых команд в бою", {kDemoGameVersion, "1.28.0.0"},
         {kDemoLibrary}, "", "res_mods/scripts/client/gui/mods/mod_quickpanel.py"},
        {kDemoRadio, "2.0.1", "Радио", "Музыка в бою; плейлисты и настройки хранятся у мода", {kDemoGameVersion},
         {},
         "<owned_data>"
         "<group id=\"playlists\"><path>mods/configs/marivento/radio/playlists</path></group>"
         "<group id=\"settings\"><path>mods/configs/marivento/radio.json</path></group>"
         "</owned_data>",
         "res_mods/scripts/client/gui/mods/mod_radio.py"},
        {kDemoNotifier, "1.0.0", "Уведомления о выпусках", "Сообщает в игре о новых выпусках модов",
         {kDemoGameVersion}, {}, "", "res_mods/scripts/client/gui/mods/mod_trv_updates.py"},
    };
    return mods;
}

const DemoMod& demo_mod(const std::string& id) {
    for (const auto& mod : demo_mods())
        if (id == mod.id) return mod;
    throw std::invalid_argument("no demo mod " + id);
}

std::string package_of(const DemoMod& mod) {
    MetaXml meta{.id = mod.id,
                 .version = mod.version,
                 .name = mod.name,
                 .description = mod.description,
                 .author = std::string("Marivento"),
                 .owned_data = mod.owned_data};
    return build_package(meta, {{.name = mod.script, .data = std::string("# ") + mod.id + " " + mod.version + "\n"}});
}

}  // namespace

std::string demo_package(const std::string& id) { return package_of(demo_mod(id)); }

void add_demo_mods(CatalogRepoBuilder& repo) {
    repo.catalog["title"] = "Демонстрационный каталог";
    for (const auto& mod : demo_mods()) {
        auto& release = repo.add_mod(mod.id, mod.version, mod.game_versions, package_of(mod), mod.name);
        release["description"] = mod.description;
        release["author"] = "Marivento";
        if (!mod.dependencies.empty()) release["dependencies"] = mod.dependencies;
    }
}

DemoWorld make_demo_world(const std::filesystem::path& folder, const std::vector<DemoRelease>& releases) {
    CatalogRepoBuilder repo(folder);
    add_demo_mods(repo);
    for (const DemoRelease& release : releases)
        repo.add_launcher(kDemoReleaseVersion, read_file(release.executable), release.platform);
    repo.publish();
    DemoWorld world{.repository_url = repo.url(), .trust_root = repo.write_trusted_root(), .game = folder / "game"};
    make_game_folder(world.game, GameFolder{.version = kDemoGameVersion});
    return world;
}

}  // namespace zode::test
