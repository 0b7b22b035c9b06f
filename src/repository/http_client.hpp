#pragma once

// The HTTPS client of one repository: libcurl with a shared connection pool,
// TLS checked against the system's certificate store, no redirects followed and
// no content decoding asked for. Bodies are pulled chunk by chunk.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/hash.hpp"
#include "zode_version.hpp"

namespace zode {

using SteadyTime = std::chrono::steady_clock::time_point;

struct HttpClientSettings {
    std::chrono::milliseconds connect_timeout{6000};
    std::chrono::milliseconds request_timeout{45000};
    std::string user_agent = std::string(kZodeUserAgent);
    // Replaces the system's certificate store; only tests set it.
    std::optional<std::string> ca_pem;
    // What time-outs and deadlines are measured against; tests replace it.
    std::function<SteadyTime()> clock = [] { return std::chrono::steady_clock::now(); };
};

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // name, value
    // The request time-out (the client's when unset): it bounds the response
    // head, and the body unless `body_deadline` replaces it there.
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<SteadyTime> body_deadline;
    // A bound on head and body on top of the above.
    std::optional<SteadyTime> deadline;
};

// A response whose head has arrived; the body is read with next_chunk().
class HttpResponse {
public:
    virtual ~HttpResponse() = default;
    [[nodiscard]] virtual int status() const = 0;
    // Header values by lower-case name (a repeated header keeps its first value).
    [[nodiscard]] virtual const std::map<std::string, std::string>& headers() const = 0;
    // The exactly announced body length, when there is one.
    [[nodiscard]] virtual std::optional<std::uint64_t> content_length() const = 0;
    // The next chunk of the body; nullopt at its end.
    virtual Result<std::optional<Bytes>> next_chunk() = 0;
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
public:
    static Result<std::shared_ptr<HttpClient>> create(HttpClientSettings settings = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends a GET request and waits for the response head. Safe from any thread.
    Result<std::unique_ptr<HttpResponse>> get(const HttpRequest& request);
    [[nodiscard]] const HttpClientSettings& settings() const;

    struct Shared;

private:
    explicit HttpClient(std::unique_ptr<Shared> shared);
    std::unique_ptr<Shared> shared_;
};

// The response head as libcurl hands it over, one line at a time (its line
// end included). An interim 1xx head is followed by the real one.
struct ResponseHead {
    int status = 0;  // the first three digits after the version; 0 without
    // By lower-case name (a repeated header keeps its first value), trimmed.
    std::map<std::string, std::string> headers;
    bool done = false;  // the blank line after a final (2xx and up) status line

    void take_line(std::string_view line);
};

// "404 Not Found"; "<unknown status code>" replaces the phrase of a code without one.
std::string status_text(int status);

}  // namespace zode
