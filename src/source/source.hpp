#pragma once

#include <cstdint>
#include <string>

#include "core/json.hpp"

namespace zode {

// The trusted source: which repository to trust, with which TUF root, and the
// public key of the notification feed handed to the notifier service mod.
struct Source {
    std::uint32_t schema = 1;
    std::string repository;
    std::string root_json;
    std::string root_sha256;
    json::Value notifications_public;  // object with e, key_id, n

    friend bool operator==(const Source&, const Source&) = default;
};

}  // namespace zode
