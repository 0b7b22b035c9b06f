#pragma once

// A plain TCP client for tests of the loopback HTTP server: it sends any bytes
// (a malformed head, one byte at a time), reads the reply as it comes, and may
// close early, with or without a reset.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/test_socket.hpp"

namespace zode::test {

class RawClient {
public:
    // Connects to 127.0.0.1:port (throws when it cannot).
    explicit RawClient(std::uint16_t port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Sends all of `bytes`; false once the server has gone away.
    bool send(std::string_view bytes);
    // Tells the server nothing more comes (a half close); reading goes on.
    void finish_sending();
    // Reads until the server closes or `timeout` passes; everything received.
    std::string read_to_close(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Reads until `count` bytes came, the server closed or `timeout` passed.
    std::string read(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Reads and drops everything until the server closes; how many bytes came.
    std::uint64_t drain(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // True when the server closed (or reset) the connection within `timeout`;
    // bytes it sent meanwhile are dropped.
    bool closed_by_server(std::chrono::milliseconds timeout);
    // Closes now; with `reset` the server sees a reset instead of an orderly end.
    void close(bool reset = false);

private:
    net::Handle fd_ = net::kNone;
    bool peer_closed_ = false;
};

// The whole reply (head and body) to one request sent at once.
std::string http_exchange(std::uint16_t port, std::string_view request);

// "127.0.0.1:PORT" -> PORT.
std::uint16_t port_of(std::string_view host);

}  // namespace zode::test
