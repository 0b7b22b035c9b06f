#pragma once

// Paths meet text in UTF-8. path(std::string) and path::string() take the
// narrow system code page on Windows, which breaks Cyrillic folders, so every
// conversion between a path and a std::string goes through these two.

#include <filesystem>
#include <string>
#include <string_view>

namespace zode {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace zode
