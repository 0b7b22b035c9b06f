#pragma once

// Paths under a game root and digests of files in it, both read without
// following links.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/hash.hpp"

namespace zode {

// root + path without following links below the root.
Result<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view path);
// SHA-256 (64 lower-case hex characters) of a regular file of at most
// kMaxHashedFile bytes that does not change while it is read.
Result<std::string> hash_file_checked(const std::filesystem::path& path);

}  // namespace zode
