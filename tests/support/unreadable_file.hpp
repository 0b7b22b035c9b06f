#pragma once

// An open file whose reads fail as a failing disk's do: one opened for writing
// only, which the file layer never opens, by each system's own call.

#include <filesystem>

#include "platform/files.hpp"

namespace zode::test {

platform::File open_unreadable(const std::filesystem::path& path);

}  // namespace zode::test
