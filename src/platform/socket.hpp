#pragma once

// Loopback TCP as the local stream server needs it (Winsock on Windows, POSIX
// sockets elsewhere). No socket is inherited by a started child, and a send to
// a closed peer is an error, never a signal that ends the program (POSIX sends
// pass MSG_NOSIGNAL): the player drops its connection at every seek.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "core/error.hpp"
#include "core/hash.hpp"

namespace zode::platform {

using SteadyTime = std::chrono::steady_clock::time_point;

// A descriptor here, a SOCKET on Windows.
using NativeSocket = std::intptr_t;
inline constexpr NativeSocket kNoSocket = -1;

// An open socket, closed with the object.
class Socket {
public:
    Socket() = default;
    explicit Socket(NativeSocket fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();
    [[nodiscard]] NativeSocket fd() const { return fd_; }
    [[nodiscard]] bool is_open() const { return fd_ != kNoSocket; }
    NativeSocket release() {
        NativeSocket fd = fd_;
        fd_ = kNoSocket;
        return fd;
    }
    void close();

private:
    NativeSocket fd_ = kNoSocket;
};

// A non-blocking listener on 127.0.0.1 and the port the system chose.
struct Listener {
    Socket socket;
    std::uint16_t port = 0;
    // "127.0.0.1:PORT"
    [[nodiscard]] std::string address() const;
};

Result<Listener> listen_loopback();

struct Accepted {
    Socket socket;          // blocking
    bool peer_is_loopback;  // 127.x.x.x or ::1
    SteadyTime at;          // when it was accepted
};

// An IP address as its bytes in network order (4 for IPv4, 16 for IPv6):
// whether it is 127.x.x.x or ::1. Any other length is no loopback.
bool is_loopback(std::span<const std::byte> address);

// Waits up to `wait` for a connection; nullopt when none came. An accept
// failure other than a connection that was aborted before it was taken is an
// error. A connection taken but not made ready (blocking) is closed and counts
// as none: the listener goes on.
Result<std::optional<Accepted>> accept_connection(const Listener& listener, std::chrono::milliseconds wait);

// Not for the program: tests only. Runs as each accepted socket is made ready;
// an error fails that step as the system would.
using AcceptFault = Status (*)();
void set_accept_fault(AcceptFault fault);
// The step's own result, or the installed fault's error.
Status with_accept_fault(Status made_ready);

// Blocking mode with these time-outs for each receive and send call.
Status set_timeouts(const Socket& socket, std::chrono::milliseconds receive, std::chrono::milliseconds send);

enum class ReceiveEnd { Closed, TimedOut, Stopped, Failed };
struct ReceiveFailure {
    ReceiveEnd end = ReceiveEnd::Failed;
    Error error;
};

// Receives 1 to `capacity` bytes into `buffer`. Waits at most until `deadline`
// and sees `stop` within 100 ms; the peer's orderly close is ReceiveEnd::Closed.
std::expected<std::size_t, ReceiveFailure> receive_some(const Socket& socket, char* buffer, std::size_t capacity,
                                                        SteadyTime deadline, const std::atomic<bool>& stop);

// Sends all of `data`; a send time-out or a peer that went away is an error.
Status send_all(const Socket& socket, BytesView data);

// Tells the peer nothing more comes, then closes.
void finish(Socket& socket);

}  // namespace zode::platform
