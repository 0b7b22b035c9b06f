#pragma once

// A loopback HTTPS server for tests. It listens on an ephemeral port of
// 127.0.0.1 on its own threads (one per connection, keep-alive honoured), with
// a certificate for 127.0.0.1 and localhost signed by a test CA made at test
// time; point the client at ca_file() (or ca_pem()). Replies are scripted per
// path; every request is logged with its exact bytes.
//
//   HttpsServer server;
//   server.script("/feedback", ScriptedReply::text(200, R"({"ok":true})"));
//   server.script("/flaky", {.status = 500, .times = 1});      // once, then the fallback
//   server.handle("/video", [](const LoggedRequest& r) { return range_reply(r, video); });
//   server.serve_directory("/tuf/", repository_dir);
//   ... the client uses server.origin() + "/feedback" and server.ca_pem() ...
//   EXPECT_EQ(server.requests()[0].body, "...");
//
// A path with no script, no handler and no folder gets 404.

#include <atomic>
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
#include "support/test_socket.hpp"

namespace zode::test {

using Headers = std::vector<std::pair<std::string, std::string>>;  // in order, names as written

// One request as the server received it.
struct LoggedRequest {
    std::string method;  // "GET", "POST", ...
    std::string path;    // the request target up to '?'
    // By lower-case name; a header given twice keeps its first value.
    std::map<std::string, std::string> headers;
    std::string target;      // as sent: path and query
    std::string body;        // decoded when it came chunked
    std::string raw;         // head and body exactly as received
    std::size_t connection;  // 0, 1, ... in accept order: shows connection reuse
};

struct ScriptedReply {
    int status = 200;
    std::string body;
    // How the body is delimited: Content-Length (body.size(), or
    // `announced_length`), chunked in `chunk_size` pieces, or by closing.
    enum class Framing { Length, Chunked, Close } framing = Framing::Length;
    // Length framing: sent in place of body.size(). Larger means missing bytes,
    // smaller means extra bytes; either way all of `body` is sent, then the
    // connection is closed.
    std::optional<std::uint64_t> announced_length;
    Headers headers;  // sent as given, before the framing header
    // Waits, cut short when the server stops: before the status line, and in
    // the body after its first `body_split` bytes.
    std::chrono::milliseconds delay_before_head{0};
    std::chrono::milliseconds delay_in_body{0};
    std::size_t body_split = 0;
    // Never answers; the connection is held until the server stops.
    bool stall = false;
    // The same reply this many times, then the path falls back to its handler,
    // folder or 404 (0: always).
    int times = 0;

    std::string reason;  // empty: the usual phrase of the status ("OK", "Not Found", ...)
    // Closes the connection (without a TLS close) after this many body bytes.
    std::optional<std::size_t> close_after;
    // Closes the connection as soon as the request is read: no reply at all.
    bool drop = false;
    std::size_t chunk_size = 16 * 1024;  // size of each write (and each chunk)

    // A reply with a body and, when given, a Content-Type.
    static ScriptedReply text(int status, std::string body, std::string content_type = {});
    // 302 (or `status`) with Location.
    static ScriptedReply redirect(std::string location, int status = 302);
};

// Serves `content` for a GET with or without Range: 200 with all of it, 206
// with Content-Range for one satisfiable range ("bytes=a-b", "bytes=a-",
// "bytes=-n"), 416 with "Content-Range: bytes */size" otherwise. Several
// ranges are answered with the whole content (200), as servers may.
ScriptedReply range_reply(const LoggedRequest& request, std::string_view content);

// Computes a reply from the request (runs on the connection's thread).
using Handler = std::function<ScriptedReply(const LoggedRequest&)>;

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
    // "https://127.0.0.1:PORT", or "https://localhost:PORT" where the TLS
    // library takes no IP address for a name (net::loopback_host()); no
    // trailing slash.
    [[nodiscard]] std::string origin() const;
    // The test CA as PEM (for HttpClientSettings::ca_pem), and a file holding
    // it (for a CA file option) that lives as long as the server.
    [[nodiscard]] const std::string& ca_pem() const;
    [[nodiscard]] const std::filesystem::path& ca_file() const { return ca_file_; }

    // Requests below `prefix` ("/tuf/") are served from the files of `dir`,
    // read at each request so that a rebuilt repository is seen; Range is
    // honoured (range_reply), 404 when the file is absent.
    void serve_directory(std::string prefix, std::filesystem::path dir);
    // The reply for `path` (exact match, query ignored); replaces an earlier
    // script of the path and restarts its count. Comes before the handler.
    void script(const std::string& path, ScriptedReply reply);
    // Replies computed per request for `path`, when no script applies.
    void handle(const std::string& path, Handler handler);

    // The requests received so far, in arrival order.
    [[nodiscard]] std::vector<LoggedRequest> requests() const;
    void clear_log();
    // Waits until at least `count` requests have arrived; false on time-out.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Connections accepted so far.
    [[nodiscard]] int connections() const;

    struct Tls;

private:
    void accept_loop();
    void serve_connection(net::Handle fd, std::size_t index);
    ScriptedReply reply_for(const LoggedRequest& request);
    // Sleeps up to `duration`; false when the server stops meanwhile.
    bool pause(std::chrono::milliseconds duration);

    std::unique_ptr<Tls> tls_;
    TempDir dir_;
    std::filesystem::path ca_file_;
    net::Handle listen_fd_ = net::kNone;
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;  // a request arrived, or stopping
    bool stopping_ = false;
    std::atomic<bool> stopped_{false};  // stopping_, for the connections' waits
    std::map<std::string, std::pair<ScriptedReply, int /* served */>> scripts_;
    std::map<std::string, Handler> handlers_;
    std::vector<std::pair<std::string, std::filesystem::path>> folders_;
    std::vector<LoggedRequest> log_;
    std::size_t accepted_ = 0;
    std::vector<std::thread> connection_threads_;
    std::thread accept_thread_;
};

}  // namespace zode::test
