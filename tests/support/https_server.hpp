#pragma once

// A loopback HTTPS server for tests. It listens on an ephemeral port of
// 127.0.0.1 on its own threads (one per connection, keep-alive honoured), with
// a certificate for 127.0.0.1 signed by a test CA made at test time; point the
// client at ca_file() (or ca_pem()). Replies are scripted per path; every
// request is logged with its exact bytes.
//
//   HttpsServer server;
//   server.on("/feedback", Reply::text(200, R"({"ok":true})"));
//   server.enqueue("/flaky", Reply::text(500, "oops"));     // once, then the route
//   server.on("/video", [](const Request& r) { return range_reply(r, video_bytes); });
//   server.serve_folder("/tuf/", repository_dir);           // files on disk, Range honoured
//   ... client uses server.url("/feedback") and server.ca_file() ...
//   EXPECT_EQ(server.requests()[0].body, "...");
//
// A path with no route, no queued reply and no folder gets 404.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace zode::test {

using Headers = std::vector<std::pair<std::string, std::string>>;  // in order, names as written

// One request as the server received it.
struct Request {
    std::string method;   // "GET", "POST", ...
    std::string target;   // as sent: path and query
    std::string path;     // the target up to '?'
    std::string version;  // "HTTP/1.1"
    Headers headers;
    std::string body;        // decoded when it came chunked
    std::string raw;         // head and body exactly as received
    std::size_t connection;  // 0, 1, ... in accept order: shows connection reuse

    // First value of a header, its name compared without case.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
    [[nodiscard]] bool has_header(std::string_view name) const { return header(name).has_value(); }
};

// How the body is delimited on the wire.
enum class Framing {
    Length,   // Content-Length (body.size(), or `announced_length`)
    Chunked,  // Transfer-Encoding: chunked, in `chunk_size` pieces
    Close,    // no length at all: the body ends when the server closes
};

struct Reply {
    int status = 200;
    std::string reason;  // empty: the usual phrase of the status ("OK", "Not Found", ...)
    Headers headers;     // sent as given, before the framing header
    std::string body;
    Framing framing = Framing::Length;

    // Length framing: the Content-Length sent in place of body.size(). Larger
    // means missing bytes, smaller means extra bytes; either way the server
    // sends all of `body` and then closes the connection.
    std::optional<std::uint64_t> announced_length;
    // Closes the connection (without a TLS close) after this many body bytes.
    std::optional<std::size_t> close_after;
    // Closes the connection as soon as the request is read: no reply at all.
    bool drop = false;

    // Waits (cut short when the server stops): before the status line, between
    // head and body, and between the pieces of the body.
    std::chrono::milliseconds head_delay{0};
    std::chrono::milliseconds body_delay{0};
    std::chrono::milliseconds piece_delay{0};
    std::size_t chunk_size = 16 * 1024;  // size of each piece written (and each chunk)

    // A reply with a body and, when given, a Content-Type.
    static Reply text(int status, std::string body, std::string content_type = {});
    // 302 (or `status`) with Location.
    static Reply redirect(std::string location, int status = 302);
};

// Serves `content` for a GET with or without Range: 200 with all of it, 206
// with Content-Range for one satisfiable range ("bytes=a-b", "bytes=a-",
// "bytes=-n"), 416 with "Content-Range: bytes */size" otherwise. Several
// ranges are answered with the whole content (200), as servers may.
Reply range_reply(const Request& request, std::string_view content);

using Handler = std::function<Reply(const Request&)>;

struct HttpsServerOptions {
    // Present a self-signed certificate that the test CA did not sign, for
    // tests that a client refuses an untrusted server.
    bool untrusted_certificate = false;
};

class HttpsServer {
public:
    explicit HttpsServer(HttpsServerOptions options = {});
    // Stops: closes every connection and joins every thread.
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }
    // "https://127.0.0.1:PORT" (no trailing slash).
    [[nodiscard]] std::string base_url() const;
    // base_url() + path; `path` starts with '/'.
    [[nodiscard]] std::string url(std::string_view path) const;
    // The test CA as PEM, and a file holding it (lives as long as the server).
    [[nodiscard]] const std::string& ca_pem() const;
    [[nodiscard]] const std::filesystem::path& ca_file() const { return ca_file_; }

    // The reply to every request for `path` (exact match, query ignored).
    void on(std::string path, Reply reply);
    void on(std::string path, Handler handler);
    // A reply used once, before the route: queued replies of a path go in order.
    void enqueue(std::string path, Reply reply);
    // Files below `folder` under the URL prefix (ends with '/'), read at each
    // request so a rebuilt repository is seen; Range honoured, 404 when absent.
    void serve_folder(std::string prefix, std::filesystem::path folder);
    // Drops every route, queued reply and folder (the log stays).
    void clear_routes();

    // The requests received so far, in arrival order.
    [[nodiscard]] std::vector<Request> requests() const;
    [[nodiscard]] std::vector<Request> requests_for(std::string_view path) const;
    void clear_requests();
    // Waits until at least `count` requests have arrived; false on time-out.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Connections accepted so far.
    [[nodiscard]] std::size_t connection_count() const;

    // Stops early (the destructor does it otherwise). Idempotent.
    void stop();

    struct Tls;

private:
    void accept_loop();
    void serve_connection(int fd, std::size_t index);
    Reply reply_for(const Request& request);
    // Sleeps up to `duration`; false when the server stops meanwhile.
    bool pause(std::chrono::milliseconds duration);

    std::unique_ptr<Tls> tls_;
    TempDir dir_;
    std::filesystem::path ca_file_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;  // eventfd: wakes the accept loop on stop
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;  // a request arrived, or stopping
    bool stopping_ = false;
    std::map<std::string, Handler> routes_;
    std::map<std::string, std::vector<Reply>> queued_;
    std::vector<std::pair<std::string, std::filesystem::path>> folders_;
    std::vector<Request> log_;
    std::vector<int> open_fds_;
    std::size_t accepted_ = 0;
    std::vector<std::thread> connection_threads_;
    std::thread accept_thread_;
};

}  // namespace zode::test
