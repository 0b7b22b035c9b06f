#pragma once

// The one check of a TUF root that the trusted source needs before any refresh.

#include <cstdint>
#include <string_view>

#include "core/error.hpp"

namespace zode {

// Parses `root_json` as signed TUF root metadata (the JSON reader's error
// passes) and verifies its signatures against the keys and threshold of its own
// root role (the verification's error passes). Gives the root's expiry time in
// seconds since 1970.
Result<std::int64_t> verify_self_signed_root(std::string_view root_json);

}  // namespace zode
