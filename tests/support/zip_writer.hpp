#pragma once

// A small ZIP writer of our own, so tests can build archives that no archiver
// would write: repeated names, declared sizes that lie, any external
// attributes, thousands of entries.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zode::test {

struct ZipEntry {
    std::string name;
    std::string data;
    // Method 8 made of stored deflate blocks: the declared size may then differ
    // from what inflating gives.
    bool deflate = false;
    std::optional<std::uint32_t> declared_size;  // uncompressed size written in the headers
    std::uint8_t made_by_system = 3;              // 3 = Unix, 0 = MS-DOS
    std::optional<std::uint32_t> external_attributes;  // default: regular file 0644 (directory for "/" names)
    // Zero bytes stored after `data` (left out of the CRC): large files cheaply,
    // as holes when written with write_zip_file.
    std::uint64_t zero_tail = 0;
};

// A Unix mode in the external attributes.
inline std::uint32_t unix_attributes(std::uint32_t mode) { return mode << 16; }

std::string build_zip(const std::vector<ZipEntry>& entries);
// The same archive written as a sparse file (missing folders are created).
void write_zip_file(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

}  // namespace zode::test
