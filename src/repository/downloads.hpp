#pragma once

// Everything taken from the repository after the refresh is a signed target:
// looked up in the verified list, bounded by the caller's limit and the signed
// length while it streams, and accepted only with the signed length and
// SHA-256. Every call blocks the calling thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "catalog/catalog.hpp"
#include "core/error.hpp"
#include "core/hash.hpp"
#include "platform/files.hpp"
#include "repository/signed_repository.hpp"

namespace zode {

// Limits that callers pass: the most bytes a target may have.
inline constexpr std::uint64_t kCatalogDownloadLimit = 2'097'152;
inline constexpr std::uint64_t kPackageDownloadLimit = 134'217'728;
inline constexpr std::uint64_t kReleaseDownloadLimit = 134'217'728;
inline constexpr std::uint64_t kImageDownloadLimit = 4'194'304;
inline constexpr std::uint64_t kStreamIndexDownloadLimit = 262'144;
inline constexpr std::uint64_t kVideoDownloadLimit = 536'870'912;
inline constexpr std::uint64_t kMaxVideoBlock = 262'144;

struct SignedTargetInfo {
    std::uint64_t length = 0;
    std::string sha256;  // 64 lower-case hex characters

    friend bool operator==(const SignedTargetInfo&, const SignedTargetInfo&) = default;
};

Result<SignedTargetInfo> signed_target_info(const SignedRepository& repo, std::string_view name, std::uint64_t limit);
// A valid target name listed in the signed list; no path or length rule.
bool has_signed_target(const SignedRepository& repo, std::string_view name);

Result<Bytes> fetch_target_to_memory(const SignedRepository& repo, std::string_view name, std::uint64_t limit);
// Appends the target to `buffer`; on failure `buffer` keeps what was appended.
Status fetch_target_to_buffer(const SignedRepository& repo, std::string_view name, std::uint64_t limit,
                              Bytes& buffer);
// Writes the target to `file`; on failure the caller discards the file.
Status fetch_target_to_file(const SignedRepository& repo, std::string_view name, std::uint64_t limit,
                            const platform::File& file);

// The catalog's size and digest of a package (or application release) must be
// the signed ones.
Status check_catalog_package(const SignedRepository& repo, std::string_view artifact, std::uint64_t bytes,
                             std::string_view sha256);
// The verified package bytes of a release; `on_verified` runs once the bytes
// are verified, never for a failed download.
Result<Bytes> download_package(const SignedRepository& repo, const ModRelease& release,
                               const std::function<void(const ModRelease&)>& on_verified = {});

// Whether a response head (status, headers by lower-case name) answers a
// request for bytes first..last of a file of `total` bytes with exactly them.
bool confirms_range(int status, const std::map<std::string, std::string>& headers, std::uint64_t first,
                    std::uint64_t last, std::uint64_t total);

// One byte range (1 to 256 KiB) of a signed video, for the local stream
// server; `cancel` is read before the request and before each chunk. The
// block is not hashed here: callers check it against the signed stream index.
Result<Bytes> fetch_video_range(const SignedRepository& repo, std::string_view name, std::uint64_t offset,
                                std::uint64_t length, const std::atomic<bool>& cancel);

}  // namespace zode
