#include "platform/socket.hpp"

#include <algorithm>
#include <array>
#include <atomic>

// What both sides share; Socket::close() and the rest are each system's.

namespace zode::platform {

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

Socket::~Socket() { close(); }

bool is_loopback(std::span<const std::byte> address) {
    if (address.size() == 4) return address[0] == std::byte{127};
    static constexpr std::array<std::byte, 16> kIpv6Loopback{std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0},
                                                             std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0},
                                                             std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0},
                                                             std::byte{0}, std::byte{0}, std::byte{0}, std::byte{1}};
    return std::ranges::equal(address, kIpv6Loopback);
}

namespace {
std::atomic<AcceptFault> accept_fault{nullptr};
}  // namespace

void set_accept_fault(AcceptFault fault) { accept_fault.store(fault); }

Status with_accept_fault(Status made_ready) {
    if (!made_ready) return made_ready;
    const AcceptFault fault = accept_fault.load();
    return fault ? fault() : made_ready;
}

std::string Listener::address() const { return "127.0.0.1:" + std::to_string(port); }

}  // namespace zode::platform
