#pragma once

// Symbolic links for fixtures, by each system's own call: mingw's
// std::filesystem makes none on Windows.

#include <filesystem>

namespace zode::test {

// A link at `link` to the file `target` (which need not exist).
void make_file_link(const std::filesystem::path& target, const std::filesystem::path& link);
// A link at `link` to the folder `target`.
void make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace zode::test
