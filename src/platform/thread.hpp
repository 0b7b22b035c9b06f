#pragma once

// Detached threads with a name the debugger and the process list show
// (SetThreadDescription on Windows, pthread_setname_np here).

#include <cstddef>
#include <functional>

#include "core/error.hpp"

namespace zode::platform {

inline constexpr std::size_t kJobThreadStack = 2 * 1024 * 1024;

// Runs `body` on a new thread named `name` (at most 15 bytes) that is never
// joined; a stack of 0 bytes is the system's default. Fails with the system's
// text when no thread can be made, and `body` is then dropped without running.
Status start_detached_thread(const char* name, std::function<void()> body, std::size_t stack_bytes = 0);

}  // namespace zode::platform
