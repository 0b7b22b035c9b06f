#pragma once

// The few socket calls the test HTTP clients and the test HTTPS server make,
// over POSIX sockets or Winsock (tests/support/posix, tests/support/windows).
// A send to a peer that went away fails, never raises a signal.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zode::test::net {

// A descriptor, or a SOCKET on Windows.
using Handle = std::intptr_t;
inline constexpr Handle kNone = -1;

// The name tests put in https:// addresses for 127.0.0.1: the address itself,
// or "localhost" where the TLS library refuses certificates for IP addresses
// (Schannel).
const char* loopback_host();
// Whether libcurl's TLS is Schannel (the Windows build) rather than OpenSSL.
bool tls_is_schannel();

// Blocking sockets, unless set_non_blocking() says otherwise.

// Connects to 127.0.0.1:port; throws std::runtime_error when it cannot.
Handle connect_loopback(std::uint16_t port);
// A listener on 127.0.0.1 and an ephemeral port; throws when it cannot.
Handle listen_loopback(std::uint16_t& port);
// The next connection (with TCP_NODELAY: the test server writes head and body
// apart), or kNone when accepting failed.
Handle accept_one(Handle listener);

// From now on sends and receives that would wait fail at once instead.
void set_non_blocking(Handle socket);

// 1 when there is something to read (or the peer closed), or room to send;
// 0 when `wait` ran out, -1 on failure.
int wait_readable(Handle socket, std::chrono::milliseconds wait);
int wait_writable(Handle socket, std::chrono::milliseconds wait);
// The bytes moved (0: the peer closed, for receive), or -1 on failure.
long send_some(Handle socket, const char* data, std::size_t size);
long receive_some(Handle socket, char* buffer, std::size_t capacity);

enum class Direction { Send, Both };
// A half close, or one that wakes threads blocked on the socket.
void shut(Handle socket, Direction direction);
// With `reset` the peer sees a reset instead of an orderly end.
void close(Handle socket, bool reset = false);

// Whether a started child would inherit the socket.
bool inheritable(Handle socket);

// Sends on this thread fail with an error instead of raising SIGPIPE (OpenSSL
// writes to the socket itself).
void no_pipe_signal_on_this_thread();

// The last socket failure in words.
std::string last_error_text();

}  // namespace zode::test::net
