#pragma once

// A read-only view of a ZIP archive's central directory, with bounded reads of
// single entries. Duplicate names stay visible: the archive is opened without
// the consistency check that would fold them away.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/hash.hpp"
#include "platform/files.hpp"

struct zip;
struct zip_error;

namespace zode {

struct ZipEntryInfo {
    std::string name;                     // as stored
    std::optional<std::uint32_t> unix_mode;  // when the entry was made on Unix
    std::uint64_t declared_size = 0;      // uncompressed size from the central directory
};

class ZipArchive {
public:
    // The bytes must outlive the archive.
    static Result<ZipArchive> open_bytes(BytesView bytes);
    static Result<ZipArchive> open_file(platform::File file);

    ZipArchive(ZipArchive&&) noexcept = default;
    ZipArchive& operator=(ZipArchive&&) noexcept = default;
    ~ZipArchive();

    [[nodiscard]] std::uint64_t count() const;
    Result<ZipEntryInfo> entry(std::uint64_t index) const;
    // The first entry stored under exactly this name.
    [[nodiscard]] std::optional<std::uint64_t> find(const std::string& name) const;
    // Inflates at most limit + 1 bytes, whatever size the archive declares.
    Result<std::string> read(std::uint64_t index, std::uint64_t limit) const;

private:
    struct Discard {
        void operator()(zip* archive) const;
    };
    // The file's read failure, which libzip knows only as "Read error".
    using ReadFailure = std::shared_ptr<std::optional<Error>>;
    ZipArchive(zip* archive, ReadFailure read_failure) : archive_(archive), read_failure_(std::move(read_failure)) {}
    // libzip's text, down to the system's own when a read of the file failed.
    [[nodiscard]] Error failure(zip_error* error) const;
    std::unique_ptr<zip, Discard> archive_;
    ReadFailure read_failure_;
};

}  // namespace zode
