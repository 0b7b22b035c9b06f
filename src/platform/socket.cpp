#include "platform/socket.hpp"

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

std::string Listener::address() const { return "127.0.0.1:" + std::to_string(port); }

}  // namespace zode::platform
