#pragma once

// Sets when a file or a folder was last changed, by each system's own call:
// mingw's std::filesystem cannot set it on a folder.

#include <chrono>
#include <filesystem>

namespace zode::test {

// The entry at `path` (not a link's target) as last changed `age` ago.
void set_age(const std::filesystem::path& path, std::chrono::seconds age);

}  // namespace zode::test
