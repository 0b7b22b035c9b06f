#pragma once

// A signed repository that carries a catalog: mod packages, icons and
// application releases as targets, the catalog document listing them, all
// signed with the TUF builder. Every field may be changed between publications.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/hash.hpp"
#include "support/tuf_repo.hpp"

namespace zode::test {

class CatalogRepoBuilder {
public:
    // An empty catalog of schema 4, titled "Тестовый каталог", under dir/repo.
    explicit CatalogRepoBuilder(std::filesystem::path dir);

    // Adds a release and its package target "packages/{id}_{version}.mtmod"
    // with `package` as its bytes; gives the release to change further.
    nlohmann::ordered_json& add_mod(const std::string& id, const std::string& version,
                                    const std::vector<std::string>& game_versions, const Bytes& package,
                                    const std::string& name = "Мод");
    // Adds an icon target and names it as the icon of release `index`.
    void add_icon(std::size_t index, const std::string& name, const Bytes& png);
    // Adds an application release and its target, for `platform`: target
    // "launcher/{version}/Marivento-Zode.exe" for Windows, or
    // "launcher/{version}/{platform}/Marivento-Zode" for another.
    nlohmann::ordered_json& add_launcher(const std::string& version, const Bytes& executable,
                                         const std::string& platform = "windows-x64");

    // Writes the catalog under `catalog_target` and signs everything; each
    // later publication gets new metadata versions.
    void publish();
    // The repository address: "file://{dir}/repo" (without the final "/").
    [[nodiscard]] std::string url() const;
    // Writes the trusted root beside the repository and gives its path.
    [[nodiscard]] std::filesystem::path write_trusted_root(const std::string& file_name = "root.json") const;

    TufRepoBuilder tuf;
    Bytes trusted_root;  // the root written at construction
    nlohmann::ordered_json catalog;
    std::string catalog_target = "catalog-v4.json";

private:
    bool published_ = false;
};

}  // namespace zode::test
