#pragma once

// The file system as the program needs it. On Windows these map to CreateFileW,
// FindFirstFileExW, MoveFileExW, FlushFileBuffers and the reparse-point
// attributes; there a name surrogate (symbolic link or junction) is a link,
// here a symbolic link is.
// Every open of an outside file is non-blocking and close-on-exec, so a FIFO or
// a device in a file's place can never hang the program.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/hash.hpp"
#include "platform/error_text.hpp"

namespace zode::platform {

namespace fs = std::filesystem;

// What a path names, read without following a final link.
enum class EntryKind { Missing, File, Directory, Link, Other /* FIFO, device, socket */ };

struct EntryInfo {
    EntryKind kind = EntryKind::Missing;
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtime_ns = 0;
    std::uint32_t mode = 0;        // permission bits
    std::uint32_t attributes = 0;  // Windows' file attributes (platform/file_attributes.hpp); none here
};

// lstat. Only "not found" (ENOENT) gives Missing; every other failure is an error
// with the system's text.
Result<EntryInfo> entry_info(const fs::path& path);
// stat, following links.
Result<EntryInfo> entry_info_follow(const fs::path& path);
// Something stands at the path, a link included: its metadata can be read.
inline bool entry_exists(const fs::path& path) {
    auto info = entry_info(path);
    return info && info->kind != EntryKind::Missing;
}

// The system's handle of an open file: a descriptor here, a HANDLE on Windows
// (whose INVALID_HANDLE_VALUE is -1 as well).
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// An open file, closed with the object.
class File {
public:
    File() = default;
    explicit File(NativeHandle handle) : handle_(handle) {}
    File(File&& other) noexcept : handle_(other.release()) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();
    [[nodiscard]] NativeHandle native() const { return handle_; }
    [[nodiscard]] bool is_open() const { return handle_ != kNoHandle; }
    NativeHandle release() { NativeHandle handle = handle_; handle_ = kNoHandle; return handle; }
    void close();

private:
    NativeHandle handle_ = kNoHandle;
};

enum class OpenProblem { NotFound, Link, NotRegular, TooLarge, System };

// Why an open or a bounded read failed; `error` holds the system's text for
// NotFound and System, and a short generic text otherwise. Callers map the
// problem onto their own messages.
struct OpenFailure {
    OpenProblem problem = OpenProblem::System;
    Error error;
};

struct OpenOptions {
    bool follow_links = false;    // false: a final link fails with Link
    bool require_regular = true;  // true: anything but a regular file fails with NotRegular
};

// Opens for reading: O_RDONLY | O_NONBLOCK | O_CLOEXEC (| O_NOFOLLOW), then
// fstat on the handle.
std::expected<File, OpenFailure> open_read(const fs::path& path, OpenOptions options = {});
// fstat of an open file.
Result<EntryInfo> file_info(const File& file);

// Reads a whole regular file of at most `limit` bytes. The limit is held against
// the handle's size and against what is read (never more than limit + 1
// bytes), so a file growing meanwhile stays bounded.
std::expected<std::string, OpenFailure> read_file_bounded(const fs::path& path, std::uint64_t limit,
                                                          OpenOptions options = {});
// Reads at most limit + 1 bytes from an open file; TooLarge past the limit.
std::expected<std::string, OpenFailure> read_open_file_bounded(const File& file, std::uint64_t limit);

// At most `size` bytes from the file's position; 0 at its end.
Result<std::size_t> read_some(const File& file, char* data, std::size_t size);
// At most `size` bytes at `offset`, leaving the file's position alone; 0 at its end.
Result<std::size_t> read_some_at(const File& file, std::uint64_t offset, char* data, std::size_t size);
// Writes all of `data` to the file (a short write is retried).
Status write_all(const File& file, BytesView data);
Status sync_file(const File& file);
// Closes the file, reporting what the close itself reports (a late write error).
Status close_file(File& file);
// Sets the permission bits (nothing to set on Windows, where the name decides
// what runs).
Status set_permissions(const File& file, std::uint32_t mode);
// Gives the file the attributes `like` shows of another: its permission bits
// here; on Windows its read-only, hidden, system, archive, temporary and
// not-indexed attributes (kCopiedAttributes).
Status copy_attributes(const File& file, const EntryInfo& like);
// fsync of a folder, so that entries created, renamed or removed in it are durable.
Status sync_directory(const fs::path& dir);

// Creates a new file open for reading and writing; fails when anything exists
// there, links included.
Result<File> create_new_file(const fs::path& path, std::uint32_t mode = 0644);
// Opens a file for writing, emptied, or creates it. A link in its place fails
// unless `follow_links`.
Result<File> open_truncated(const fs::path& path, std::uint32_t mode = 0644, bool follow_links = false);

// Creates a new file (fails when anything exists there, links included),
// writes `data` and fsyncs it. The folder is not synced.
Status write_new_file_synced(const fs::path& path, BytesView data, std::uint32_t mode = 0644);

// The durable replace: `data` goes to dir/temp_name (created exclusively), is
// fsynced and renamed over `target`, then the folder is fsynced. The temporary
// file is removed when a step fails.
Status replace_file_atomically(const fs::path& target, BytesView data, const std::string& temp_name,
                               std::uint32_t mode = 0644);

// rename(2) that never replaces: fails with EEXIST (error text the system's)
// when `to` exists. `exists` is set when that was the reason. Where the file
// system has no RENAME_NOREPLACE, a file moves by link(), a flush of the new
// folder and unlink() (an interruption can leave both names), a folder only
// to a name found free.
Status rename_no_replace(const fs::path& from, const fs::path& to, bool* exists = nullptr);
// rename(2) replacing `to`. On Windows a read-only `to` is replaced too, as
// POSIX systems replace it.
Status rename_replace(const fs::path& from, const fs::path& to);
// Removes a file or an empty folder; a missing path is success.
Status remove_entry(const fs::path& path);
// Removes a tree without following links; a missing path is success.
Status remove_tree(const fs::path& path);
// Creates one folder; success when it exists already as a folder (not a link).
Status create_directory(const fs::path& path);
// Creates a folder and its missing parents.
Status create_directories(const fs::path& path);
// create_directories, then each folder it made is flushed into its parent: a
// file made durable in it later is not lost to a power cut with its folder.
Status create_directories_synced(const fs::path& path);

struct DirEntry {
    std::string name;
    EntryKind kind = EntryKind::Missing;  // as lstat sees it
};
// The entries of a folder (without "." and ".."), sorted by name in byte order.
Result<std::vector<DirEntry>> list_directory(const fs::path& dir);

// The local path that the (percent-decoded) path of a file: URL names, and
// back: the same text here; on Windows "/C:/x" names C:\x and gives it.
fs::path path_of_url_path(std::string_view url_path);
std::string url_path_of(const fs::path& absolute);

// The file: URL the system's media engine is handed for an absolute path;
// none for a path that no file: URL can name. Here "file://" and the path's
// bytes, all but the unreserved ones and "/" percent-encoded (none for bytes
// that are no UTF-8). On Windows the system's own form for the plain path
// ("file:///C:/…", "file://server/share/…"): its drive stays "C:", its
// letters beyond ASCII stay letters.
std::optional<std::string> file_url_of(const fs::path& absolute);

// Canonical form of an existing folder (realpath); the Windows build uses the
// final path of the handle, in its verbatim form ("\\?\C:\…").
Result<fs::path> canonical_path(const fs::path& path);
// The plain form of a path, as mount tables and file: URLs name it: on Windows
// a verbatim path without its prefix ("\\?\C:\x" is "C:\x", "\\?\UNC\server\x"
// is "\\server\x"); any path here as it is.
fs::path plain_path(const fs::path& path);

}  // namespace zode::platform
