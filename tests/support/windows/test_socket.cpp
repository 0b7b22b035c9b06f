#include "support/test_socket.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <stdexcept>

namespace zode::test::net {

namespace {

SOCKET raw(Handle socket) { return static_cast<SOCKET>(socket); }

void start() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("WSAStartup failed");
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

[[noreturn]] void fail(const char* what, SOCKET socket) {
    std::string text = std::string(what) + ": " + last_error_text();
    if (socket != INVALID_SOCKET) ::closesocket(socket);
    throw std::runtime_error(text);
}

SOCKET new_socket() {
    start();
    SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) fail("socket", INVALID_SOCKET);
    return socket;
}

}  // namespace

const char* loopback_host() { return "localhost"; }
bool tls_is_schannel() { return true; }

Handle connect_loopback(std::uint16_t port) {
    SOCKET socket = new_socket();
    sockaddr_in address = loopback(port);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("connect", socket);
    return static_cast<Handle>(socket);
}

Handle listen_loopback(std::uint16_t& port) {
    SOCKET socket = new_socket();
    BOOL exclusive = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in address = loopback(0);
    int length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket, 64) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail("bind", socket);
    port = ntohs(address.sin_port);
    return static_cast<Handle>(socket);
}

Handle accept_one(Handle listener) {
    SOCKET socket = ::accept(raw(listener), nullptr, nullptr);
    if (socket == INVALID_SOCKET) return kNone;
    BOOL one = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return static_cast<Handle>(socket);
}

void set_non_blocking(Handle socket) {
    u_long on = 1;
    ::ioctlsocket(raw(socket), FIONBIO, &on);
}

namespace {

int wait_for(Handle socket, bool write, std::chrono::milliseconds wait) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(raw(socket), &set);
    const auto ms = std::max<std::int64_t>(wait.count(), 0);
    timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    const int rc = write ? ::select(0, nullptr, &set, nullptr, &tv) : ::select(0, &set, nullptr, nullptr, &tv);
    return rc == SOCKET_ERROR ? -1 : rc > 0 ? 1 : 0;
}

}  // namespace

int wait_readable(Handle socket, std::chrono::milliseconds wait) { return wait_for(socket, false, wait); }
int wait_writable(Handle socket, std::chrono::milliseconds wait) { return wait_for(socket, true, wait); }

long send_some(Handle socket, const char* data, std::size_t size) {
    return ::send(raw(socket), data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
}

long receive_some(Handle socket, char* buffer, std::size_t capacity) {
    return ::recv(raw(socket), buffer, static_cast<int>(std::min<std::size_t>(capacity, 1 << 30)), 0);
}

void shut(Handle socket, Direction direction) {
    ::shutdown(raw(socket), direction == Direction::Send ? SD_SEND : SD_BOTH);
}

void close(Handle socket, bool reset) {
    if (socket == kNone) return;
    if (reset) {
        linger l{1, 0};
        ::setsockopt(raw(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
    }
    ::closesocket(raw(socket));
}

bool inheritable(Handle socket) {
    DWORD flags = 0;
    return ::GetHandleInformation(reinterpret_cast<HANDLE>(raw(socket)), &flags) && (flags & HANDLE_FLAG_INHERIT);
}

// Windows has no SIGPIPE: a send to a closed peer is WSAECONNRESET.
void no_pipe_signal_on_this_thread() {}

std::string last_error_text() { return "Winsock error " + std::to_string(::WSAGetLastError()); }

}  // namespace zode::test::net
