#pragma once

#include <cstddef>
#include <functional>

#include "core/error.hpp"

namespace zode::platform {

inline constexpr std::size_t kJobThreadStack = 2 * 1024 * 1024;

// Runs `body` on a new thread with the given stack size; the thread is never
// joined. Fails with the system's text when no thread can be made, and `body`
// is then dropped without running.
Status start_detached_thread(std::function<void()> body, std::size_t stack_bytes = kJobThreadStack);

}  // namespace zode::platform
