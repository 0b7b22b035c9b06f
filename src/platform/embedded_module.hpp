#pragma once

// A shared object carried inside the executable, loaded from memory, so that
// its libraries are loaded only when it is needed.

#include <cstdint>
#include <span>
#include <string>

#include "core/error.hpp"

namespace zode::platform {

// Loads `image` (the bytes of a shared object) with every symbol bound at
// once, its undefined ones against this executable and its libraries, and
// gives the address of its function `entry`. The module stays loaded for the
// rest of the process. `name` names it in the process's maps.
Result<void*> load_embedded_module(std::span<const std::uint8_t> image, const std::string& name,
                                   const std::string& entry);

}  // namespace zode::platform
