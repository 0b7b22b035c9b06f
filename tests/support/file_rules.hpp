#pragma once

// Where the systems' file rules differ in what a test can see.

#include <filesystem>

namespace zode::test {

// The canonical form the system gives an existing path, by the standard
// library's own resolution: std::filesystem::canonical here; on Windows its
// verbatim form ("\\?\C:\…", "\\?\UNC\server\share\…").
std::filesystem::path canonical(const std::filesystem::path& path);

// Whether files carry POSIX mode bits. On Windows they do not: a file takes
// the access list of its folder (a profile folder is its user's alone).
bool files_have_modes();

// Whether a path that goes on through a file is an error of its own (ENOTDIR).
// Windows answers it as a path not found.
bool path_through_a_file_is_an_error();

// Whether a move that must not replace falls back to a link and an unlink
// where the file system refuses RENAME_NOREPLACE. Windows' move replaces
// nothing unless asked, on every file system.
bool no_replace_move_can_fall_back_to_a_link();

}  // namespace zode::test
