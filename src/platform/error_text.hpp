#pragma once

// The system's own text for a failure, the innermost message of an error
// chain: strerror here, FormatMessageW on Windows.

#include "core/error.hpp"

namespace zode::platform {

// The text of a C library errno value.
Error system_error(int errno_value);
// The calling thread's last system failure (errno here, GetLastError on Windows).
Error last_system_error();
// "No such file" in the system's words.
Error not_found_error();

}  // namespace zode::platform
