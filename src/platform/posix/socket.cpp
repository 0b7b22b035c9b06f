#include "platform/socket.hpp"
#include "platform/error_text.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/errno_failure.hpp"

namespace zode::platform {

namespace {

using namespace std::chrono_literals;

// How long a wait for data runs before `stop` is looked at again.
constexpr auto kStopSlice = 100ms;

int fd_of(const Socket& socket) { return static_cast<int>(socket.fd()); }

timeval to_timeval(std::chrono::milliseconds ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    return tv;
}

// The accepted peer's address as is_loopback reads it.
bool peer_is_loopback(const sockaddr_storage& peer) {
    if (peer.ss_family == AF_INET)
        return is_loopback(std::as_bytes(std::span(&reinterpret_cast<const sockaddr_in&>(peer).sin_addr, 1)));
    if (peer.ss_family == AF_INET6)
        return is_loopback(std::as_bytes(std::span(&reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, 1)));
    return false;
}

// poll for one event, retried on EINTR; false when the time ran out.
Result<bool> wait_for(int fd, short events, std::chrono::milliseconds wait) {
    pollfd p{fd, events, 0};
    for (;;) {
        int rc = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) return errno_failure();
    }
}

}  // namespace

void Socket::close() {
    if (fd_ != kNoSocket) ::close(static_cast<int>(fd_));
    fd_ = kNoSocket;
}

Result<Listener> listen_loopback() {
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.is_open()) return errno_failure();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd_of(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return errno_failure();
    if (::listen(fd_of(socket), SOMAXCONN) != 0) return errno_failure();
    socklen_t size = sizeof address;
    if (::getsockname(fd_of(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return errno_failure();
    Listener listener;
    listener.socket = std::move(socket);
    listener.port = ntohs(address.sin_port);
    return listener;
}

Result<std::optional<Accepted>> accept_connection(const Listener& listener, std::chrono::milliseconds wait) {
    if (!ZODE_TRY(wait_for(fd_of(listener.socket), POLLIN, wait))) return std::nullopt;
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    int fd = ::accept4(fd_of(listener.socket), reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    if (fd < 0) {
        // Nothing left to take, or a peer that gave up between poll and accept.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
            return std::nullopt;
        return errno_failure();
    }
    Socket socket(fd);
    // accept4 hands it over blocking already.
    if (!with_accept_fault({})) return std::nullopt;
    return Accepted{std::move(socket), peer_is_loopback(peer), std::chrono::steady_clock::now()};
}

Status set_timeouts(const Socket& socket, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
    int flags = ::fcntl(fd_of(socket), F_GETFL);
    if (flags < 0 || ::fcntl(fd_of(socket), F_SETFL, flags & ~O_NONBLOCK) != 0) return errno_failure();
    timeval r = to_timeval(receive), s = to_timeval(send);
    if (::setsockopt(fd_of(socket), SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) != 0) return errno_failure();
    if (::setsockopt(fd_of(socket), SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s) != 0) return errno_failure();
    return {};
}

std::expected<std::size_t, ReceiveFailure> receive_some(const Socket& socket, char* buffer, std::size_t capacity,
                                                        SteadyTime deadline, const std::atomic<bool>& stop) {
    for (;;) {
        if (stop.load()) return std::unexpected(ReceiveFailure{ReceiveEnd::Stopped, Error("Остановлено")});
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return std::unexpected(ReceiveFailure{ReceiveEnd::TimedOut, system_error(ETIMEDOUT)});
        auto ready = wait_for(fd_of(socket), POLLIN, std::min(left, std::chrono::milliseconds(kStopSlice)));
        if (!ready) return std::unexpected(ReceiveFailure{ReceiveEnd::Failed, std::move(ready).error()});
        if (!*ready) continue;
        ssize_t n = ::recv(fd_of(socket), buffer, capacity, MSG_DONTWAIT);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) return std::unexpected(ReceiveFailure{ReceiveEnd::Closed, Error("Соединение закрыто")});
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return std::unexpected(ReceiveFailure{ReceiveEnd::Failed, system_error(errno)});
    }
}

Status send_all(const Socket& socket, BytesView data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd_of(socket), data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            // SO_SNDTIMEO ran out without progress.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return std::unexpected(system_error(ETIMEDOUT));
            return errno_failure();
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

void finish(Socket& socket) {
    if (socket.is_open()) ::shutdown(fd_of(socket), SHUT_WR);
    socket.close();
}

}  // namespace zode::platform
