#pragma once

// How the TUF client reads a repository: every request is kept inside the
// trusted repository URL, a file URL is read from the local folder when local
// reading is allowed, anything else is a plain HTTPS GET; sizes are bounded by
// the kind of file asked for, both on the announced length and while streaming.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/hash.hpp"
#include "platform/files.hpp"
#include "repository/http_client.hpp"
#include "repository/url.hpp"

namespace zode {

enum class FetchErrorKind { UnsupportedScheme, NotFound, Other };

struct FetchError {
    FetchErrorKind kind = FetchErrorKind::Other;
    std::string url;
    std::optional<Error> cause;

    // "Файл не найден: {url}" or "Не удалось получить {url}", the cause beneath.
    [[nodiscard]] Error to_error() const;
};

template <class T>
using FetchResult = std::expected<T, FetchError>;

// Chunks of a fetched file, then its end (nullopt) or a fetch error.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    virtual FetchResult<std::optional<Bytes>> next_chunk() = 0;
};

struct FetchOptions {
    // A bound on the whole fetch on top of the request time-out.
    std::optional<SteadyTime> deadline;
    // Replaces the request time-out for the body (the head keeps it), so that
    // a large target is bounded by its own download time.
    std::optional<SteadyTime> body_deadline;
};

class Transport {
public:
    virtual ~Transport() = default;
    [[nodiscard]] virtual std::string describe() const = 0;
    [[nodiscard]] virtual std::unique_ptr<Transport> clone() const = 0;
    // Safe from several threads at once.
    virtual FetchResult<std::unique_ptr<ByteStream>> fetch_url(std::string_view url,
                                                               const FetchOptions& options) const = 0;
    FetchResult<std::unique_ptr<ByteStream>> fetch_url(std::string_view url) const { return fetch_url(url, {}); }
};

inline constexpr std::uint64_t kMetadataResponseLimit = 4'194'304;
inline constexpr std::uint64_t kVideoResponseLimit = 536'870'912;
inline constexpr std::uint64_t kTargetResponseLimit = 134'217'728;
inline constexpr std::chrono::seconds kRequestTimeout{45};
inline constexpr std::chrono::seconds kVideoRequestTimeout{1200};

// The transport of one repository.
class RepositoryTransport final : public Transport {
public:
    // `base`: the normalised repository URL (https or file, path ending in "/").
    RepositoryTransport(Url base, std::shared_ptr<HttpClient> client, bool allow_local);

    [[nodiscard]] std::string describe() const override;
    [[nodiscard]] std::unique_ptr<Transport> clone() const override;
    FetchResult<std::unique_ptr<ByteStream>> fetch_url(std::string_view url,
                                                       const FetchOptions& options) const override;
    using Transport::fetch_url;

    [[nodiscard]] const Url& base() const { return base_; }
    [[nodiscard]] const std::shared_ptr<HttpClient>& client() const { return client_; }
    [[nodiscard]] bool allow_local() const { return allow_local_; }

private:
    Url base_;
    std::shared_ptr<HttpClient> client_;
    bool allow_local_ = false;
};

// True when a URL path names a video target: "/targets/" then, after an
// optional 64-hex-digit digest prefix and ".", "videos/…" ending in ".mp4".
bool is_video_target_url(std::string_view path);

// The file inside the local repository folder of `base` that `requested` names.
Result<std::filesystem::path> local_file_url_path(const Url& base, const Url& requested);
// How a file of the local folder is opened, for a whole target as for a video
// block: a link to it is followed, and only a regular file is read.
inline constexpr platform::OpenOptions kLocalTargetOpen{.follow_links = true, .require_regular = true};

}  // namespace zode
