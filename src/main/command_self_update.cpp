#include "main/commands.hpp"
#include "repository/signed_repository.hpp"
#include "self_update/self_update.hpp"

namespace zode {

Status run_self_update(const CommandInputs& in, std::ostream&) {
    bool allow_local = in.repository_url.size() > 4 && in.repository_url.starts_with("file:");
    auto repository = ZODE_TRY(refresh_catalog(in.repository_url, in.trusted_root, in.data_dir, allow_local));
    return prepare_self_update(repository, in.data_dir, in.repository_url, in.trusted_root);
}

}  // namespace zode
