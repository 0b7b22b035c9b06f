#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "repository/signed_repository.hpp"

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

// The only two repositories a source may name: the default one
// (DEFAULT_REPOSITORY_URL) and the publisher's.
inline constexpr std::string_view PUBLISHER_REPOSITORY_URL = "https://mods.trv-zode.org/publisher/tuf/";

inline constexpr std::uint64_t kMaxSourceFileBytes = 262'144;
inline constexpr std::uint64_t kMaxRootJsonBytes = 131'072;

// The document written for the notifier service mod (source.json).
struct NotificationsConfig {
    std::string feed_url;              // always the publisher repository + "notifications.json"
    json::Value notifications_public;  // e, key_id, n
    std::uint32_t schema = 1;
};

// Parses the JSON form (exactly the five keys); does not validate.
Result<Source> parse_source(std::string_view text);
// Pretty JSON with a two-space indent, keys in field order, no final newline.
std::string write_source_json(const Source& source);

// Every rule of a trusted source, including the root's own signatures and expiry.
Status validate_source(const Source& source);

// validate_source, then the compact NotificationsConfig bytes.
Result<std::string> notifications_config(const Source& source);

// A source file (pinned, beside the executable or named by --source-config),
// parsed and validated.
Result<Source> read_source_file(const std::filesystem::path& path);
// The record appended to the executable: none when there is none.
Result<std::optional<Source>> read_embedded_source(const std::filesystem::path& executable);
// The source in effect, but only when it is the one the repository in use
// came from: the notifier must not be pointed at another publisher's feed.
std::optional<Source> source_if_matching(const Source& source, std::string_view repository_url,
                                         std::string_view trusted_root);
// Validates and atomically replaces trusted-source.json.
Status pin_source(const std::filesystem::path& path, const Source& source);

// The built-in default source document.
std::string_view builtin_source_json();

// Where resolve_source looks.
struct SourcePlaces {
    Result<std::filesystem::path> trusted_source;  // trusted-source.json
    Result<std::filesystem::path> executable;      // the running executable
    // Pins an appended record; a seam for tests of concurrent starts.
    std::function<Status(const std::filesystem::path&, const Source&)> pin = pin_source;
};
// The source in effect: pinned file, appended record (then pinned), the first
// source file beside the executable, else the built-in default.
Result<Source> resolve_source(const SourcePlaces& places);
Result<Source> resolve_source();

}  // namespace zode
