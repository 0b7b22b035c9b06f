#include "platform/socket.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include "platform/windows/native.hpp"

namespace zode::platform {

namespace {

using namespace std::chrono_literals;

// How long a wait for data runs before `stop` is looked at again.
constexpr auto kStopSlice = 100ms;

SOCKET handle_of(const Socket& socket) { return static_cast<SOCKET>(socket.fd()); }

std::unexpected<Error> wsa_failure(int code) { return std::unexpected(win::windows_error(static_cast<DWORD>(code))); }
std::unexpected<Error> last_wsa_failure() { return wsa_failure(::WSAGetLastError()); }

// Winsock is started once for the whole process and never stopped: the
// sockets of detached connection threads may outlive any owner.
Status start_winsock() {
    static const int started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) return wsa_failure(started);
    return {};
}

// The accepted peer's address as is_loopback reads it.
bool peer_is_loopback(const sockaddr_storage& peer) {
    if (peer.ss_family == AF_INET)
        return is_loopback(std::as_bytes(std::span(&reinterpret_cast<const sockaddr_in&>(peer).sin_addr, 1)));
    if (peer.ss_family == AF_INET6)
        return is_loopback(std::as_bytes(std::span(&reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, 1)));
    return false;
}

// select for one socket; false when the time ran out. (WSAPoll misses
// failures on some Windows versions; select has none of that.)
Result<bool> wait_for(SOCKET socket, bool write, std::chrono::milliseconds wait) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    const auto ms = std::max<std::int64_t>(wait.count(), 0);
    timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    // A negative wait has no end.
    timeval* limit = wait.count() < 0 ? nullptr : &tv;
    const int rc = write ? ::select(0, nullptr, &set, nullptr, limit) : ::select(0, &set, nullptr, nullptr, limit);
    if (rc == SOCKET_ERROR) return last_wsa_failure();
    return rc > 0;
}

Result<bool> wait_readable(SOCKET socket, std::chrono::milliseconds wait) { return wait_for(socket, false, wait); }
Result<bool> wait_writable(SOCKET socket, std::chrono::milliseconds wait) { return wait_for(socket, true, wait); }

Status set_blocking(SOCKET socket, bool blocking) {
    u_long non_blocking = blocking ? 0 : 1;
    if (::ioctlsocket(socket, FIONBIO, &non_blocking) != 0) return last_wsa_failure();
    return {};
}

}  // namespace

void Socket::close() {
    if (fd_ != kNoSocket) ::closesocket(static_cast<SOCKET>(fd_));
    fd_ = kNoSocket;
}

Result<Listener> listen_loopback() {
    ZODE_TRY(start_winsock());
    const SOCKET raw = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (raw == INVALID_SOCKET) return last_wsa_failure();
    Socket socket(static_cast<NativeSocket>(raw));
    // Without it another program could bind the same port with SO_REUSEADDR
    // and take over the player's connections.
    BOOL exclusive = TRUE;
    if (::setsockopt(raw, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                     sizeof exclusive) != 0)
        return last_wsa_failure();
    ZODE_TRY(set_blocking(raw, false));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(raw, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return last_wsa_failure();
    if (::listen(raw, SOMAXCONN) != 0) return last_wsa_failure();
    int size = sizeof address;
    if (::getsockname(raw, reinterpret_cast<sockaddr*>(&address), &size) != 0) return last_wsa_failure();
    Listener listener;
    listener.socket = std::move(socket);
    listener.port = ntohs(address.sin_port);
    return listener;
}

Result<std::optional<Accepted>> accept_connection(const Listener& listener, std::chrono::milliseconds wait) {
    const SOCKET raw = handle_of(listener.socket);
    if (!ZODE_TRY(wait_readable(raw, wait))) return std::nullopt;
    sockaddr_storage peer{};
    int size = sizeof peer;
    const SOCKET accepted = ::accept(raw, reinterpret_cast<sockaddr*>(&peer), &size);
    if (accepted == INVALID_SOCKET) {
        // Nothing left to take, or a peer that gave up between select and
        // accept (Winsock reports that as a reset).
        const int code = ::WSAGetLastError();
        if (code == WSAEWOULDBLOCK || code == WSAEINTR || code == WSAECONNRESET || code == WSAECONNABORTED)
            return std::nullopt;
        return wsa_failure(code);
    }
    Socket socket(static_cast<NativeSocket>(accepted));
    // An accepted socket takes the listener's non-blocking mode. One that
    // cannot leave it is closed here, and only it.
    if (!with_accept_fault(set_blocking(accepted, true))) return std::nullopt;
    ::SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
    return Accepted{std::move(socket), peer_is_loopback(peer), std::chrono::steady_clock::now()};
}

Status set_timeouts(const Socket& socket, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
    const SOCKET raw = handle_of(socket);
    ZODE_TRY(set_blocking(raw, true));
    // Winsock takes these as milliseconds in a DWORD.
    const DWORD r = static_cast<DWORD>(receive.count()), s = static_cast<DWORD>(send.count());
    if (::setsockopt(raw, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&r), sizeof r) != 0)
        return last_wsa_failure();
    if (::setsockopt(raw, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&s), sizeof s) != 0)
        return last_wsa_failure();
    return {};
}

std::expected<std::size_t, ReceiveFailure> receive_some(const Socket& socket, char* buffer, std::size_t capacity,
                                                        SteadyTime deadline, const std::atomic<bool>& stop) {
    const SOCKET raw = handle_of(socket);
    const int most = static_cast<int>(std::min<std::size_t>(capacity, 1 << 30));
    for (;;) {
        if (stop.load()) return std::unexpected(ReceiveFailure{ReceiveEnd::Stopped, Error("Остановлено")});
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return std::unexpected(ReceiveFailure{ReceiveEnd::TimedOut, win::windows_error(WSAETIMEDOUT)});
        auto ready = wait_readable(raw, std::min(left, std::chrono::milliseconds(kStopSlice)));
        if (!ready) return std::unexpected(ReceiveFailure{ReceiveEnd::Failed, std::move(ready).error()});
        if (!*ready) continue;
        // Readable, so this returns at once even on a blocking socket.
        const int n = ::recv(raw, buffer, most, 0);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) return std::unexpected(ReceiveFailure{ReceiveEnd::Closed, Error("Соединение закрыто")});
        const int code = ::WSAGetLastError();
        if (code == WSAEINTR || code == WSAEWOULDBLOCK) continue;
        return std::unexpected(ReceiveFailure{ReceiveEnd::Failed, win::windows_error(static_cast<DWORD>(code))});
    }
}

// Wine lets a blocking send wait past SO_SNDTIMEO for good, so the time-out
// is kept here: the socket sends without blocking for the while, and each
// wait for room lasts at most the time-out.
Status send_all(const Socket& socket, BytesView data) {
    const SOCKET raw = handle_of(socket);
    DWORD timeout_ms = 0;
    int size = sizeof timeout_ms;
    if (::getsockopt(raw, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<char*>(&timeout_ms), &size) != 0)
        return last_wsa_failure();
    ZODE_TRY(set_blocking(raw, false));
    struct Restore {
        SOCKET raw;
        ~Restore() { (void)set_blocking(raw, true); }
    } restore{raw};
    std::size_t done = 0;
    while (done < data.size()) {
        const int most = static_cast<int>(std::min<std::size_t>(data.size() - done, 1 << 30));
        // A peer that went away is WSAECONNRESET or WSAECONNABORTED here:
        // Windows has no SIGPIPE.
        const int n = ::send(raw, data.data() + done, most, 0);
        if (n != SOCKET_ERROR) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        const int code = ::WSAGetLastError();
        if (code == WSAEINTR) continue;
        if (code != WSAEWOULDBLOCK) return wsa_failure(code);
        const bool room = ZODE_TRY(wait_writable(raw, timeout_ms ? std::chrono::milliseconds(timeout_ms)
                                                                 : std::chrono::milliseconds(-1)));
        if (!room) return wsa_failure(WSAETIMEDOUT);
    }
    return {};
}

void finish(Socket& socket) {
    if (socket.is_open()) ::shutdown(handle_of(socket), SD_SEND);
    socket.close();
}

}  // namespace zode::platform
