#include "core/error.hpp"

#include <cstring>

namespace zode {

std::string system_message(int errno_value) {
    char buffer[256];
    // GNU strerror_r returns the text, possibly in a static buffer of its own.
    const char* text = strerror_r(errno_value, buffer, sizeof buffer);
    return text ? std::string(text) : fmt::format("Системная ошибка {}", errno_value);
}

}  // namespace zode
