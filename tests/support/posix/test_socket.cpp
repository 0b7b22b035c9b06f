#include "support/test_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zode::test::net {

namespace {

int fd_of(Handle socket) { return static_cast<int>(socket); }

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

[[noreturn]] void fail(const char* what, int fd) {
    std::string text = std::string(what) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    throw std::runtime_error(text);
}

}  // namespace

const char* loopback_host() { return "127.0.0.1"; }
bool tls_is_schannel() { return false; }

Handle connect_loopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("socket", -1);
    sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("connect", fd);
    return fd;
}

Handle listen_loopback(std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("socket", -1);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail("bind", fd);
    port = ntohs(address.sin_port);
    return fd;
}

Handle accept_one(Handle listener) {
    int fd = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return kNone;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void set_non_blocking(Handle socket) {
    ::fcntl(fd_of(socket), F_SETFL, ::fcntl(fd_of(socket), F_GETFL) | O_NONBLOCK);
}

namespace {

int wait_for(Handle socket, short events, std::chrono::milliseconds wait) {
    pollfd p{fd_of(socket), events, 0};
    for (;;) {
        int rc = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
        if (rc < 0 && errno == EINTR) continue;
        return rc < 0 ? -1 : rc > 0 ? 1 : 0;
    }
}

}  // namespace

int wait_readable(Handle socket, std::chrono::milliseconds wait) { return wait_for(socket, POLLIN, wait); }
int wait_writable(Handle socket, std::chrono::milliseconds wait) { return wait_for(socket, POLLOUT, wait); }

long send_some(Handle socket, const char* data, std::size_t size) {
    for (;;) {
        ssize_t n = ::send(fd_of(socket), data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

long receive_some(Handle socket, char* buffer, std::size_t capacity) {
    for (;;) {
        ssize_t n = ::recv(fd_of(socket), buffer, capacity, 0);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

void shut(Handle socket, Direction direction) {
    ::shutdown(fd_of(socket), direction == Direction::Send ? SHUT_WR : SHUT_RDWR);
}

void close(Handle socket, bool reset) {
    if (socket == kNone) return;
    if (reset) {
        linger l{1, 0};
        ::setsockopt(fd_of(socket), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(fd_of(socket));
}

bool inheritable(Handle socket) { return !(::fcntl(fd_of(socket), F_GETFD) & FD_CLOEXEC); }

void no_pipe_signal_on_this_thread() {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
}

std::string last_error_text() { return std::strerror(errno); }

}  // namespace zode::test::net
