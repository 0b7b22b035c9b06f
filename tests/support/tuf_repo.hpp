#pragma once

// A signed TUF repository on disk ("metadata/", "targets/"), built for tests:
// keys of any kind per role, thresholds, root rotations with changed keys,
// expiry, versions, consistent snapshots on or off, chosen signers and targets
// of any bytes. Every field may be changed between publications.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/hash.hpp"
#include "core/json.hpp"
#include "support/keys.hpp"

namespace zode::test {

struct TufRoleKeys {
    std::vector<TestKey> keys;
    std::uint32_t threshold = 1;
};

inline constexpr const char* kFarFuture = "2100-01-01T00:00:00Z";

class TufRepoBuilder {
public:
    // One fresh key of `type` per role, threshold 1, version 1 everywhere.
    explicit TufRepoBuilder(std::filesystem::path dir, SignatureScheme type = SignatureScheme::Ed25519);

    std::filesystem::path dir;
    std::map<std::string, TufRoleKeys> roles;    // root, timestamp, snapshot, targets
    std::map<std::string, std::string> expires;  // per role, TUF time text
    std::map<std::string, std::uint64_t> versions;
    bool consistent_snapshot = true;
    bool meta_lengths_and_hashes = true;  // lengths and hashes in timestamp and snapshot
    // The "hashes" of the META entry in a role's document ("timestamp": of the
    // snapshot, "snapshot": of the targets metadata), made from the bytes it
    // describes; in place of its SHA-256.
    std::map<std::string, std::function<json::Value(const Bytes&)>> meta_hashes;
    // Who signs a role instead of its own keys (keys may repeat, or be strangers).
    std::map<std::string, std::vector<TestKey>> signers;
    // Merged into the "signed" object of a role (e.g. "delegations").
    std::map<std::string, json::Value> extra_fields;
    std::map<std::string, Bytes> targets;

    // The current root, signed by its own keys and by the root keys of the
    // root written before it.
    Bytes root_bytes() const;
    // Writes metadata/{version}.root.json (and metadata/root.json) and gives its bytes.
    Bytes write_root();
    // Writes the targets and the targets, snapshot and timestamp metadata at
    // their current versions.
    void publish();

    // A signed document of `role` around `signed_part`.
    Bytes sign(const std::string& role, const json::Value& signed_part) const;
    void write(const std::string& relative, BytesView bytes) const;
    Bytes read(const std::string& relative) const;
    // The paths publish() uses.
    std::string snapshot_path() const;
    std::string targets_metadata_path() const;
    std::string target_path(const std::string& name) const;

    static std::string time_text(std::int64_t unix_seconds);

private:
    json::Value signed_root() const;
    json::Value common(const std::string& role) const;
    std::vector<TestKey> previous_root_keys_;
};

}  // namespace zode::test
