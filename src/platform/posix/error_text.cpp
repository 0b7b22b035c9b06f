#include "platform/error_text.hpp"

#include <cerrno>
#include <cstring>

namespace zode::platform {

Error system_error(int errno_value) {
    char buffer[256];
    // GNU strerror_r returns the text, possibly in a static buffer of its own.
    const char* text = strerror_r(errno_value, buffer, sizeof buffer);
    return Error(text ? std::string(text) : fmt::format("Системная ошибка {}", errno_value));
}

Error last_system_error() { return system_error(errno); }

Error not_found_error() { return system_error(ENOENT); }

}  // namespace zode::platform
