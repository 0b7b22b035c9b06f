#pragma once

// A loopback HTTPS server for tests: a test CA and a certificate for
// 127.0.0.1 made at start with OpenSSL, scripted replies per path (status,
// announced or chunked length, extra or missing bytes, delays, a stall), files
// served from a folder otherwise, and a log of every request. Listens on
// 127.0.0.1 only, on a port of the system's choosing.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zode::test {

struct ScriptedReply {
    int status = 200;
    std::string body;
    enum class Framing { Length, Chunked, Close } framing = Framing::Length;
    // Announced instead of the body's own length (to send more or fewer bytes than announced).
    std::optional<std::uint64_t> announced_length;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay_before_head{0};
    // Sent after the head and the first `body_split` bytes, before the rest.
    std::chrono::milliseconds delay_in_body{0};
    std::size_t body_split = 0;
    // Never answers; the connection is held until the server stops.
    bool stall = false;
    // The same reply this many times, then the path falls back (0: always).
    int times = 0;
};

struct LoggedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // lower-case names
};

class HttpsServer {
public:
    HttpsServer();
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }
    // "https://127.0.0.1:{port}"
    [[nodiscard]] std::string origin() const;
    // The test CA's certificate, for HttpClientSettings::ca_pem.
    [[nodiscard]] const std::string& ca_pem() const { return ca_pem_; }

    // Requests below `prefix` ("/tuf/") are served from `dir` unless scripted.
    void serve_directory(std::string prefix, std::filesystem::path dir);
    void script(const std::string& path, ScriptedReply reply);
    [[nodiscard]] std::vector<LoggedRequest> requests() const;
    void clear_log();
    // Connections accepted so far.
    [[nodiscard]] int connections() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
    std::string ca_pem_;
};

}  // namespace zode::test
