#pragma once

// Reads at a file offset without moving a shared file position (pread here,
// ReadFile with an OVERLAPPED offset on Windows).

#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "platform/files.hpp"

namespace zode::platform {

// Exactly `count` bytes at `offset`; a file shorter than that is an error.
Result<std::string> read_at(const File& file, std::uint64_t offset, std::size_t count);

}  // namespace zode::platform
