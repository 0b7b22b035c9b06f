#pragma once

// URL parsing, normalisation and joining for the schemes a repository uses
// (https and file), in the URL standard's serialised form: scheme and host in
// lower case, a default port left out, dot segments resolved, and characters
// outside the path's set percent-encoded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zode {

struct Url {
    std::string scheme;  // lower case
    std::string username;
    std::optional<std::string> password;
    std::optional<std::string> host;  // lower case; "" for a file URL without host
    std::optional<std::uint16_t> port;  // never the scheme's default
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    [[nodiscard]] std::string serialize() const;
    friend bool operator==(const Url&, const Url&) = default;
};

// The default port of a special scheme (https 443, http 80, ...).
std::optional<std::uint16_t> default_port(std::string_view scheme);

Result<Url> parse_url(std::string_view text);

// Resolves a relative reference (a path, optionally with "?query" or
// "#fragment") against `base`.
Result<Url> join_url(const Url& base, std::string_view relative);

// Percent-decodes; nullopt on a malformed escape.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace zode
