#pragma once

// The feedback service client: anonymous installation token, download counts,
// likes and dislikes. Every request is a compact JSON POST to one endpoint.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace zode {

// Counters of one mod.
struct Stats {
    std::uint64_t downloads = 0;
    std::uint64_t positive = 0;
    std::uint64_t negative = 0;
    std::int8_t own_vote = 0;  // -1, 0 (none) or 1

    friend bool operator==(const Stats&, const Stats&) = default;
};

using StatsMap = std::map<std::string, Stats>;

// Where requests go and where the token lives. The default is the build's
// feedback host and the profile's community folder; tests point it elsewhere.
struct FeedbackService {
    std::string url;                            // https://{host}/verdalio-feedback/v1
    std::optional<std::filesystem::path> ca_file;  // none: the system's certificate store
    std::filesystem::path community_dir;
};

inline constexpr std::size_t kFeedbackTokenLength = 43;
inline constexpr std::size_t kMaxFeedbackReply = 65'536;

Result<FeedbackService> default_feedback_service();

// The stored token, none when there is none.
Result<std::optional<std::string>> read_token(const FeedbackService& service);
// The stored token, registering one first when none is stored.
Result<std::string> ensure_token(const FeedbackService& service);
// One POST; gives the parsed answer.
Result<json::Value> post_feedback(const FeedbackService& service, const json::Value& request);
Result<StatsMap> parse_stats(const json::Value& response);
Result<StatsMap> fetch_stats(const FeedbackService& service, const std::vector<std::string>& ids);
Result<StatsMap> send_vote(const FeedbackService& service, const std::string& id, int value);
// Download reports run on threads owned here. The owner's end waits for the
// reports still running, each bounded by the feedback time limit, so that
// none is cut off half way (a token half registered) when the process ends.
class DownloadReports {
public:
    DownloadReports() = default;
    DownloadReports(const DownloadReports&) = delete;
    DownloadReports& operator=(const DownloadReports&) = delete;
    ~DownloadReports();

    // Reports a verified package download on its own thread; returns at once.
    void report(const FeedbackService& service, std::string id, std::string sha256);

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};
// The body of a report's thread: every failure is dropped silently.
void send_download_report(const FeedbackService& service, const std::string& id, const std::string& sha256);

}  // namespace zode
