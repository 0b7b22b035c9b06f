#pragma once

// The signed stream index of one video: the SHA-256 of each 256 KiB block, so
// that a video can be played while it downloads without handing the player an
// unverified byte. It is the signed target named after the video with
// ".stream.json" appended.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "repository/downloads.hpp"

namespace zode {

// The unit of the index, the block files and the server's memory cache.
inline constexpr std::uint64_t kStreamBlockSize = 262'144;
// Separately for the whole-file cache and for the block folders.
inline constexpr std::uint64_t kVideoCacheLimit = 1'073'741'824;

struct Index {
    std::uint32_t schema = 0;
    std::string artifact;
    std::uint64_t length = 0;
    std::string sha256;
    std::uint64_t chunk_size = 0;
    std::vector<std::string> chunks;  // block i: bytes [i × 256 KiB, min((i + 1) × 256 KiB, length))
};

// The strict reader: an object with exactly these keys or an array of the six
// values in key order; the JSON reader's text on failure.
Result<Index> parse_index(std::string_view text);

// The index must describe the signed video `artifact`: "Индекс потока не
// соответствует подписанному видео" for a field, "Неверные хеши блоков видео"
// for the count or form of the block hashes.
Status check_index(const Index& index, std::string_view artifact, const SignedTargetInfo& video);

// How many blocks a video of `length` bytes has.
inline std::uint64_t block_count(std::uint64_t length) { return (length + kStreamBlockSize - 1) / kStreamBlockSize; }

}  // namespace zode
