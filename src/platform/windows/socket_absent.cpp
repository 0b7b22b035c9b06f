// The loopback stream server's sockets before they have a Windows side: the
// server refuses to start, and the player falls back to the whole cached file.

#include "platform/socket.hpp"

namespace zode::platform {

namespace {

Error absent() { return Error("Потоковая передача видео в этой сборке недоступна"); }

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
    fd_ = other.release();
    return *this;
}
Socket::~Socket() = default;
void Socket::close() { fd_ = -1; }

std::string Listener::address() const { return "127.0.0.1:" + std::to_string(port); }

Result<Listener> listen_loopback() { return std::unexpected(absent()); }
Result<std::optional<Accepted>> accept_connection(const Listener&, std::chrono::milliseconds) {
    return std::unexpected(absent());
}
Status set_timeouts(const Socket&, std::chrono::milliseconds, std::chrono::milliseconds) {
    return std::unexpected(absent());
}
std::expected<std::size_t, ReceiveFailure> receive_some(const Socket&, char*, std::size_t, SteadyTime,
                                                        const std::atomic<bool>&) {
    return std::unexpected(ReceiveFailure{ReceiveEnd::Failed, absent()});
}
Status send_all(const Socket&, BytesView) { return std::unexpected(absent()); }
void finish(Socket& socket) { socket.close(); }

}  // namespace zode::platform
