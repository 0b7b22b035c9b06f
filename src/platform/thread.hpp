#pragma once

// Detached threads with a name the debugger and the process list show
// (SetThreadDescription on Windows, pthread_setname_np here).

#include <functional>

#include "core/error.hpp"

namespace zode::platform {

// Starts `body` on a detached thread named `name` (at most 15 bytes); the
// system's text when it refuses a new thread.
Status start_detached_thread(const char* name, std::function<void()> body);

}  // namespace zode::platform
