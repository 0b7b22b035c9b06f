#include "repository/tuf_root.hpp"

#include "repository/tuf_metadata.hpp"

namespace zode {

Result<std::int64_t> verify_self_signed_root(std::string_view root_json) {
    auto root = ZODE_TRY(parse_root(root_json));
    ZODE_TRY(verify_role_signatures(root, "root", root.document));
    return root.document.expires;
}

}  // namespace zode
