#include "platform/files.hpp"

#include <algorithm>
#include <limits>

#include "core/path_text.hpp"
#include "platform/open_failure.hpp"

#include "platform/windows/native.hpp"

namespace zode::platform {

namespace {

using win::handle_of;
using win::kind_of;
using win::last_failure;
using win::last_windows_error;

// Every handle lets others read, write, rename and delete meanwhile, as a
// descriptor does; none is inherited by a started child.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// 100 ns steps from 1601 to 1970.
constexpr std::int64_t kUnixEpochTicks = 116'444'736'000'000'000;
// ReadFile and WriteFile take a DWORD count.
constexpr std::size_t kMaxTransfer = 1u << 30;

std::int64_t unix_ns(FILETIME time) {
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    return (ticks - kUnixEpochTicks) * 100;
}

Result<EntryInfo> info_of_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(handle, &data)) return last_failure();
    EntryInfo info;
    info.kind = ::GetFileType(handle) == FILE_TYPE_DISK ? kind_of(data.dwFileAttributes) : EntryKind::Other;
    info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info.device = data.dwVolumeSerialNumber;
    info.inode = (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
    info.mtime_ns = unix_ns(data.ftLastWriteTime);
    // The permission bits a POSIX system would show: read-only files lose the
    // write bits.
    const bool directory = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    info.mode = directory ? 0755 : 0644;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) info.mode &= ~0222u;
    return info;
}

// Opens an existing entry of any kind, folders included, for reading its attributes.
HANDLE open_entry(const fs::path& path, DWORD access, bool follow_links) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!follow_links) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return ::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

Result<EntryInfo> stat_entry(const fs::path& path, bool follow_links) {
    HANDLE handle = open_entry(path, FILE_READ_ATTRIBUTES, follow_links);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (win::is_not_found(code)) return EntryInfo{};
        return std::unexpected(win::windows_error(code));
    }
    File owner(win::native_of(handle));
    return info_of_handle(handle);
}

// Creates or opens a file for writing; a link in its place is refused unless
// followed, and nothing is changed in it before that check.
Result<File> open_writable(const fs::path& path, DWORD disposition, bool follow_links) {
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (!follow_links) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, disposition, flags,
                                  nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_failure();
    File file(win::native_of(handle));
    auto info = ZODE_TRY(info_of_handle(handle));
    if (info.kind == EntryKind::Link) return fail("Символическая ссылка");
    if (info.kind != EntryKind::File) return fail("Не обычный файл");
    return file;
}

Status remove_tree_entry(const fs::path& path, EntryKind kind);

}  // namespace

Result<EntryInfo> entry_info(const fs::path& path) { return stat_entry(path, false); }

Result<EntryInfo> entry_info_follow(const fs::path& path) { return stat_entry(path, true); }

void File::close() {
    if (handle_ != kNoHandle) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kNoHandle;
}

Status close_file(File& file) {
    if (!file.is_open()) return {};
    if (!::CloseHandle(reinterpret_cast<HANDLE>(file.release()))) return last_failure();
    return {};
}

std::expected<File, OpenFailure> open_read(const fs::path& path, OpenOptions options) {
    HANDLE handle = open_entry(path, GENERIC_READ, options.follow_links);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        const Error error = win::windows_error(code);
        if (win::is_not_found(code)) return open_failure(OpenProblem::NotFound, error);
        return open_failure(OpenProblem::System, error);
    }
    File file(win::native_of(handle));
    auto info = info_of_handle(handle);
    if (!info) return open_failure(OpenProblem::System, std::move(info).error());
    if (!options.follow_links && info->kind == EntryKind::Link) return generic_failure(OpenProblem::Link);
    if (options.require_regular && info->kind != EntryKind::File) return generic_failure(OpenProblem::NotRegular);
    return file;
}

Result<EntryInfo> file_info(const File& file) { return info_of_handle(handle_of(file)); }

Result<std::size_t> read_some(const File& file, char* data, std::size_t size) {
    DWORD got = 0;
    if (!::ReadFile(handle_of(file), data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &got, nullptr)) {
        // The writer of a pipe has gone: its end.
        if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
        return last_failure();
    }
    return got;
}

Result<std::size_t> read_some_at(const File& file, std::uint64_t offset, char* data, std::size_t size) {
    HANDLE handle = handle_of(file);
    // A read at an offset moves a synchronous handle's position; it is put back.
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT)) return last_failure();
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const BOOL read = ::ReadFile(handle, data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &got, &at);
    const DWORD code = ::GetLastError();
    ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    if (!read) {
        if (code == ERROR_HANDLE_EOF) return 0;
        return std::unexpected(win::windows_error(code));
    }
    return got;
}

Status write_all(const File& file, BytesView data) {
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD wrote = 0;
        const auto piece = static_cast<DWORD>(std::min(data.size() - done, kMaxTransfer));
        if (!::WriteFile(handle_of(file), data.data() + done, piece, &wrote, nullptr)) return last_failure();
        done += wrote;
    }
    return {};
}

Status sync_file(const File& file) {
    if (!::FlushFileBuffers(handle_of(file))) return last_failure();
    return {};
}

Status set_permissions(const File&, std::uint32_t) { return {}; }

// Windows has no flush of a folder. NTFS logs every change of a folder's
// entries in its journal, and MoveFileExW with MOVEFILE_WRITE_THROUGH returns
// only once the move is on the disk; a file created and flushed is in its
// folder once the journal is written. What is left here is the check that the
// folder is there, as the open of a folder checks it elsewhere.
Status sync_directory(const fs::path& dir) {
    HANDLE handle = open_entry(dir, FILE_READ_ATTRIBUTES, true);
    if (handle == INVALID_HANDLE_VALUE) return last_failure();
    File owner(win::native_of(handle));
    return {};
}

Result<File> create_new_file(const fs::path& path, std::uint32_t) {
    // CREATE_NEW fails on any entry, and with FILE_FLAG_OPEN_REPARSE_POINT a
    // dangling link is such an entry rather than a way to its target.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_failure();
    return File(win::native_of(handle));
}

Result<File> open_truncated(const fs::path& path, std::uint32_t, bool follow_links) {
    File file = ZODE_TRY(open_writable(path, OPEN_ALWAYS, follow_links));
    FILE_END_OF_FILE_INFO end{};
    if (!::SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &end, sizeof end)) return last_failure();
    return file;
}

Status replace_file_atomically(const fs::path& target, BytesView data, const std::string& temp_name,
                               std::uint32_t mode) {
    fs::path normal = target.lexically_normal();
    fs::path dir = normal.has_parent_path() ? normal.parent_path() : fs::path(L".");
    fs::path temp = dir / win::wide(temp_name);
    ZODE_TRY(write_new_file_synced(temp, data, mode));
    if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = ::GetLastError();
        ::DeleteFileW(temp.c_str());
        return std::unexpected(win::windows_error(code));
    }
    return sync_directory(dir);
}

Status rename_no_replace(const fs::path& from, const fs::path& to, bool* exists) {
    if (exists) *exists = false;
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD code = ::GetLastError();
    if (exists && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)) *exists = true;
    return std::unexpected(win::windows_error(code));
}

Status rename_replace(const fs::path& from, const fs::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return last_failure();
    return {};
}

Status remove_entry(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (win::is_not_found(::GetLastError())) return {};
        return last_failure();
    }
    // A link to a folder (or a junction) is removed as a folder, never its target.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (::RemoveDirectoryW(path.c_str()) || win::is_not_found(::GetLastError())) return {};
        return last_failure();
    }
    if (::DeleteFileW(path.c_str()) || win::is_not_found(::GetLastError())) return {};
    // The read-only attribute does not keep a file from removal on POSIX systems either.
    if (::GetLastError() == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) &&
        ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        if (::DeleteFileW(path.c_str())) return {};
        const DWORD code = ::GetLastError();
        ::SetFileAttributesW(path.c_str(), attributes);
        return std::unexpected(win::windows_error(code));
    }
    return last_failure();
}

namespace {

Status remove_tree_entry(const fs::path& path, EntryKind kind) {
    if (kind == EntryKind::Directory) {
        for (const auto& entry : ZODE_TRY(list_directory(path)))
            ZODE_TRY(remove_tree_entry(path / win::wide(entry.name), entry.kind));
    }
    return remove_entry(path);
}

}  // namespace

Status remove_tree(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename()) normal = normal.parent_path();
    if (normal.empty() || normal.filename() == L"." || normal.filename() == L".." || normal == normal.root_path())
        return std::unexpected(win::windows_error(ERROR_INVALID_PARAMETER));
    auto info = ZODE_TRY(entry_info(normal));
    if (info.kind == EntryKind::Missing) return {};
    return remove_tree_entry(normal, info.kind);
}

Status create_directory(const fs::path& path) {
    if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS) {
        auto info = entry_info(path);
        if (info && info->kind == EntryKind::Directory) return {};
    }
    return std::unexpected(win::windows_error(code));
}

Status create_directories(const fs::path& path) {
    const fs::path normal = path.lexically_normal();
    // The drive or share is never made; the folders below it are.
    fs::path built = normal.root_path();
    for (const auto& part : normal.relative_path()) {
        if (part.empty()) continue;
        built /= part;
        if (::CreateDirectoryW(built.c_str(), nullptr)) continue;
        const DWORD code = ::GetLastError();
        if (code == ERROR_ALREADY_EXISTS) {
            auto info = entry_info_follow(built);
            if (info && info->kind == EntryKind::Directory) continue;
            return std::unexpected(win::windows_error(ERROR_DIRECTORY));
        }
        return std::unexpected(win::windows_error(code));
    }
    return {};
}

Result<std::vector<DirEntry>> list_directory(const fs::path& dir) {
    std::vector<DirEntry> entries;
    WIN32_FIND_DATAW found{};
    const fs::path pattern = dir / L"*";
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // The root of an empty drive has not even "." and "..".
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return entries;
        return last_failure();
    }
    DWORD code = ERROR_NO_MORE_FILES;
    while (true) {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") entries.push_back(DirEntry{win::narrow(name), kind_of(found.dwFileAttributes)});
        if (!::FindNextFileW(search, &found)) {
            code = ::GetLastError();
            break;
        }
    }
    ::FindClose(search);
    if (code != ERROR_NO_MORE_FILES) return std::unexpected(win::windows_error(code));
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

namespace {

bool is_drive(std::string_view text) {
    return text.size() >= 2 && text[1] == ':' && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

}  // namespace

fs::path path_of_url_path(std::string_view url_path) {
    if (url_path.starts_with('/') && is_drive(url_path.substr(1))) url_path.remove_prefix(1);
    return path_from_utf8(url_path);
}

std::string url_path_of(const fs::path& absolute) {
    const std::u8string generic = absolute.generic_u8string();
    std::string text(reinterpret_cast<const char*>(generic.data()), generic.size());
    return is_drive(text) ? "/" + text : text;
}

Result<fs::path> canonical_path(const fs::path& path) {
    HANDLE handle = open_entry(path, FILE_READ_ATTRIBUTES, true);
    if (handle == INVALID_HANDLE_VALUE) return last_failure();
    File owner(win::native_of(handle));
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD n = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return last_failure();
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n);
    }
    // The final path comes as \\?\C:\… or \\?\UNC\server\…; the plain forms name the same.
    std::wstring_view view = buffer;
    if (view.starts_with(L"\\\\?\\UNC\\")) return fs::path(L"\\\\" + std::wstring(view.substr(8)));
    if (view.starts_with(L"\\\\?\\") && view.size() >= 6 && view[5] == L':') return fs::path(view.substr(4));
    return fs::path(buffer);
}

}  // namespace zode::platform
