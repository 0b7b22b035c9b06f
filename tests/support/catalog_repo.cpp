#include "support/catalog_repo.hpp"

#include <fstream>

#include <fmt/format.h>

#include "platform/files.hpp"

namespace zode::test {

CatalogRepoBuilder::CatalogRepoBuilder(std::filesystem::path dir) : tuf(dir / "repo") {
    trusted_root = tuf.write_root();
    catalog = {{"schema", 4}, {"title", "Тестовый каталог"}, {"mods", nlohmann::ordered_json::array()}};
}

nlohmann::ordered_json& CatalogRepoBuilder::add_mod(const std::string& id, const std::string& version,
                                                    const std::vector<std::string>& game_versions,
                                                    const Bytes& package, const std::string& name) {
    std::string filename = fmt::format("{}_{}.mtmod", id, version);
    std::string artifact = "packages/" + filename;
    tuf.targets[artifact] = package;
    catalog["mods"].push_back({{"id", id},
                               {"name", name},
                               {"description", "Описание"},
                               {"author", "Автор"},
                               {"version", version},
                               {"game_versions", game_versions},
                               {"artifact", artifact},
                               {"filename", filename},
                               {"sha256", hex_lower(sha256_raw(package))},
                               {"bytes", package.size()}});
    return catalog["mods"].back();
}

void CatalogRepoBuilder::add_icon(std::size_t index, const std::string& name, const Bytes& png) {
    tuf.targets[name] = png;
    catalog["mods"].at(index)["icon"] = name;
}

nlohmann::ordered_json& CatalogRepoBuilder::add_launcher(const std::string& version, const Bytes& executable,
                                                         const std::string& platform) {
    std::string artifact = platform == "windows-x64" ? fmt::format("launcher/{}/Marivento-Zode.exe", version)
                                                     : fmt::format("launcher/{}/{}/Marivento-Zode", version, platform);
    tuf.targets[artifact] = executable;
    catalog["launcher"].push_back({{"platform", platform},
                                   {"version", version},
                                   {"artifact", artifact},
                                   {"sha256", hex_lower(sha256_raw(executable))},
                                   {"bytes", executable.size()}});
    return catalog["launcher"].back();
}

void CatalogRepoBuilder::publish() {
    if (published_)
        for (const char* role : {"timestamp", "snapshot", "targets"}) ++tuf.versions[role];
    tuf.targets[catalog_target] = catalog.dump();
    tuf.publish();
    published_ = true;
}

std::string CatalogRepoBuilder::url() const { return "file://" + platform::url_path_of(tuf.dir); }

std::filesystem::path CatalogRepoBuilder::write_trusted_root(const std::string& file_name) const {
    std::filesystem::path path = tuf.dir.parent_path() / file_name;
    std::ofstream(path, std::ios::binary) << trusted_root;
    return path;
}

}  // namespace zode::test
