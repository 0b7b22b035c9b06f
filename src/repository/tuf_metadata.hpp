#pragma once

// The four top-level TUF roles as this client reads them: the signed document
// (canonical bytes and signatures), the root's keys and roles, and the meta and
// target entries that later roles hand down.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/hash.hpp"
#include "core/json.hpp"
#include "core/signature.hpp"

namespace zode {

struct TufSignature {
    std::string keyid;
    Bytes sig;  // decoded; empty when the hex was malformed (it then never verifies)
};

// Fields common to every role, and what the signatures cover.
struct SignedDocument {
    std::string type;  // "_type"
    std::uint64_t version = 0;
    std::int64_t expires = 0;  // seconds since 1970
    json::Value signed_part;
    std::string canonical;  // canonical JSON of `signed_part`
    std::vector<TufSignature> signatures;
};

// A key as the root lists it; `scheme` is empty for a key type this client
// cannot check (such a key never counts towards a threshold).
struct TufKey {
    std::optional<SignatureScheme> scheme;
    std::string public_key;
};

struct TufRole {
    std::vector<std::string> keyids;  // distinct
    std::uint32_t threshold = 1;
};

struct RootMetadata {
    SignedDocument document;
    bool consistent_snapshot = false;
    std::map<std::string, TufKey> keys;
    std::map<std::string, TufRole> roles;  // root, timestamp, snapshot, targets
};

// A metadata file as the timestamp or the snapshot describes it.
struct MetaFileInfo {
    std::uint64_t version = 0;
    std::optional<std::uint64_t> length;
    std::map<std::string, Bytes> hashes;  // algorithm -> raw digest
};

struct TimestampMetadata {
    SignedDocument document;
    MetaFileInfo snapshot;
};

struct SnapshotMetadata {
    SignedDocument document;
    std::map<std::string, MetaFileInfo> meta;  // "targets.json" -> ...
};

// What the signed list says about one target.
struct SignedTarget {
    std::uint64_t length = 0;
    std::string sha256;  // 64 lower-case hex characters
};

struct TargetsMetadata {
    SignedDocument document;
    std::map<std::string, SignedTarget> targets;
};

// Parses the envelope and the common fields; `type` must match "_type".
Result<SignedDocument> parse_signed_document(std::string_view bytes, std::string_view type);

Result<RootMetadata> parse_root(std::string_view bytes);
Result<TimestampMetadata> parse_timestamp(std::string_view bytes);
Result<SnapshotMetadata> parse_snapshot(std::string_view bytes);
Result<TargetsMetadata> parse_targets(std::string_view bytes);

// Succeeds when at least the role's threshold of its distinct keys made valid
// signatures over the document. A key id or a key listed twice, or a signature
// repeated, counts once.
Status verify_role_signatures(const RootMetadata& root, std::string_view role, const SignedDocument& document);

// Checks a whole metadata file against the length and hashes given for it.
Status check_meta_file(std::string_view name, std::string_view bytes, const MetaFileInfo& info);

// "2030-01-01T00:00:00Z" -> seconds since 1970.
Result<std::int64_t> parse_tuf_time(std::string_view text);

// The target-name rule: a relative name of non-empty parts without "." or
// ".." parts, backslashes or control characters.
Status check_target_name(std::string_view name);

}  // namespace zode
