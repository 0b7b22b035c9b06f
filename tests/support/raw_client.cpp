#include "support/raw_client.hpp"

#include <algorithm>
#include <string>

#include "support/test_socket.hpp"

namespace zode::test {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds remaining(Clock::time_point deadline) {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                    std::chrono::milliseconds(0));
}

}  // namespace

RawClient::RawClient(std::uint16_t port) : fd_(net::connect_loopback(port)) {}

RawClient::~RawClient() { close(); }

bool RawClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        long n = net::send_some(fd_, bytes.data(), bytes.size());
        if (n < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void RawClient::finish_sending() { net::shut(fd_, net::Direction::Send); }

std::string RawClient::read(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string out;
    char buffer[65'536];
    while (out.size() < count && !peer_closed_) {
        if (net::wait_readable(fd_, remaining(deadline)) <= 0) break;
        long n = net::receive_some(fd_, buffer, std::min(sizeof buffer, count - out.size()));
        if (n <= 0) {
            peer_closed_ = true;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::uint64_t RawClient::drain(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::uint64_t total = 0;
    static thread_local char buffer[1 << 20];
    while (!peer_closed_) {
        if (net::wait_readable(fd_, remaining(deadline)) <= 0) break;
        long n = net::receive_some(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            peer_closed_ = true;
            break;
        }
        total += static_cast<std::uint64_t>(n);
    }
    return total;
}

std::string RawClient::read_to_close(std::chrono::milliseconds timeout) { return read(SIZE_MAX, timeout); }

bool RawClient::closed_by_server(std::chrono::milliseconds timeout) {
    read_to_close(timeout);
    return peer_closed_;
}

void RawClient::close(bool reset) {
    net::close(fd_, reset);
    fd_ = net::kNone;
}

std::string http_exchange(std::uint16_t port, std::string_view request) {
    RawClient client(port);
    client.send(request);
    return client.read_to_close();
}

std::uint16_t port_of(std::string_view host) {
    return static_cast<std::uint16_t>(std::stoul(std::string(host.substr(host.rfind(':') + 1))));
}

}  // namespace zode::test
