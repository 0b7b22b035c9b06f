#include "main/commands.hpp"
#include "repository/signed_repository.hpp"
#include "self_update/self_update.hpp"

namespace zode {

Status run_self_update(const CommandInputs& in, std::ostream&) {
    auto repository = ZODE_TRY(refresh_catalog(in.repository_url, in.trusted_root, in.data_dir,
                                               allows_local_repository(in.repository_url)));
    return prepare_self_update(repository, in.data_dir, in.repository_url, in.trusted_root);
}

}  // namespace zode
