#pragma once

// The TUF client: loads the top-level metadata of one repository through a
// transport (root rotations, timestamp, snapshot, targets: signatures,
// thresholds, versions, expiry against one reference time, lengths and hashes),
// keeps the last verified metadata in a state folder, and fetches targets.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "repository/transport.hpp"
#include "repository/tuf_metadata.hpp"
#include "repository/url.hpp"

namespace zode {

struct MetadataLimits {
    std::uint64_t max_root_bytes = 131'072;
    std::uint64_t max_targets_bytes = 4'194'304;
    std::uint64_t max_timestamp_bytes = 131'072;
    std::uint64_t max_snapshot_bytes = 524'288;
    std::uint32_t max_root_rotations = 32;
};

struct TufLoadSettings {
    Bytes trusted_root;
    Url metadata_url;  // ".../metadata/"
    Url targets_url;   // ".../targets/"
    MetadataLimits limits;
    // Holds the last verified metadata; tied to `trusted_root` (another anchor
    // starts afresh from its own root).
    std::filesystem::path state_dir;
    // Seconds since 1970, taken once when the refresh starts: every expiry is
    // judged against it.
    std::int64_t reference_time = 0;
    // Bounds every request of the load. A failure once it has passed is a time-out.
    std::optional<SteadyTime> deadline;
};

// A loaded, verified repository: the signed target list and the means of
// fetching its targets. Copies share the transport and the metadata.
class TufRepository {
public:
    static Result<TufRepository> load(std::shared_ptr<const Transport> transport, const TufLoadSettings& settings);

    [[nodiscard]] const std::map<std::string, SignedTarget>& targets() const;
    // check_target_name first (its error), then the lookup; nullptr when not listed.
    Result<const SignedTarget*> find_target(std::string_view name) const;
    // "targets/{sha256}.{name}" under a consistent-snapshot root, else "targets/{name}".
    Result<std::string> target_url(std::string_view name) const;
    // The target's bytes as the transport streams them; the caller checks them
    // against the signed length and SHA-256.
    FetchResult<std::unique_ptr<ByteStream>> open_target(std::string_view name, const FetchOptions& options = {}) const;
    // The whole target, checked against its signed length (at most `limit`) and SHA-256.
    Result<Bytes> fetch_target(std::string_view name, std::uint64_t limit, const FetchOptions& options = {}) const;

    [[nodiscard]] const RootMetadata& root() const;
    [[nodiscard]] std::uint64_t timestamp_version() const;
    [[nodiscard]] std::uint64_t snapshot_version() const;
    [[nodiscard]] std::uint64_t targets_version() const;
    [[nodiscard]] const std::shared_ptr<const Transport>& transport() const;

    struct State;

private:
    explicit TufRepository(std::shared_ptr<const State> state) : state_(std::move(state)) {}
    std::shared_ptr<const State> state_;
};

}  // namespace zode
