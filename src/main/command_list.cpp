#include <optional>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "catalog/catalog.hpp"
#include "game/client.hpp"
#include "main/commands.hpp"
#include "repository/signed_repository.hpp"

namespace zode {

Status run_list(const CommandInputs& in, std::ostream& out) {
    SignedRepository repo = ZODE_TRY(refresh_catalog(in.repository_url, in.trusted_root, in.data_dir,
                                                      allows_local_repository(in.repository_url)));
    std::optional<std::string> game_version;
    if (in.game_dir) game_version = ZODE_TRY(inspect_client(*in.game_dir)).version;

    Catalog view = visible_releases(repo.catalog, game_version, false);
    for (const ModRelease& release : view.mods)
        out << fmt::format("{}\t{}\t{}\t{}\n", release.id, release.version, fmt::join(release.game_versions, ","),
                           release.name);
    out.flush();
    return {};
}

}  // namespace zode
