#pragma once

// The failure a C library call has just reported through errno, as an error
// value. Only for the platform's own sources.

#include <cerrno>
#include <expected>

#include "core/error.hpp"
#include "platform/error_text.hpp"

namespace zode::platform {

inline std::unexpected<Error> errno_failure() { return std::unexpected(system_error(errno)); }

}  // namespace zode::platform
