#include "platform/files.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "core/path_text.hpp"
#include "platform/error_text.hpp"
#include "platform/file_hooks.hpp"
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

// What a call that changes the disk left: done, failed with a Windows error
// code, or refused by a hook with an errno value.
struct Outcome {
    DWORD code = ERROR_SUCCESS;
    int refused = 0;

    [[nodiscard]] bool ok() const { return code == ERROR_SUCCESS && refused == 0; }
    [[nodiscard]] Error error() const { return refused ? system_error(refused) : win::windows_error(code); }
};

Outcome failed() {
    const DWORD code = ::GetLastError();
    return Outcome{code == ERROR_SUCCESS ? ERROR_GEN_FAILURE : code};
}

// Runs `call` (true when done, GetLastError set otherwise) under the installed
// hooks; after() sees `*result` as the call left it (a new handle, bytes written).
template <class Call>
Outcome hooked(FileCallInfo info, Call call, const std::intptr_t* result = nullptr) {
    FileHooks* hooks = file_hooks();
    if (!hooks) [[likely]]
        return call() ? Outcome{} : failed();
    if (int err = hooks->before(info)) return Outcome{ERROR_SUCCESS, err};
    if (!call()) return failed();
    if (result) info.result = *result;
    hooks->after(info);
    return {};
}

std::intptr_t handle_value(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// CreateFileW under the hooks as a Create: the new file, or the Windows
// error or the hook's refusal.
Result<File> create_hooked(const fs::path& path, DWORD access, DWORD disposition, DWORD flags) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::intptr_t made = 0;
    const Outcome outcome = hooked({FileCall::Create, &path}, [&] {
        handle = ::CreateFileW(win::system_name(path).c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
        made = handle_value(handle);
        return handle != INVALID_HANDLE_VALUE;
    }, &made);
    if (!outcome.ok()) return std::unexpected(outcome.error());
    return File(win::native_of(handle));
}

Outcome delete_file_hooked(const fs::path& path) {
    return hooked({FileCall::Unlink, &path}, [&] { return ::DeleteFileW(win::system_name(path).c_str()) != 0; });
}

Outcome make_folder_hooked(const fs::path& path) {
    return hooked({FileCall::MakeFolder, &path}, [&] { return ::CreateDirectoryW(win::system_name(path).c_str(), nullptr) != 0; });
}

Outcome move_hooked(FileCall call, const fs::path& from, const fs::path& to, DWORD flags) {
    return hooked({call, &from, &to}, [&] { return ::MoveFileExW(win::system_name(from).c_str(), win::system_name(to).c_str(), flags) != 0; });
}

Result<EntryInfo> info_of_handle(HANDLE handle) {
    EntryInfo info;
    // A device or a pipe has no file information to give: it is another kind,
    // as a character device or a FIFO is on Linux.
    ::SetLastError(ERROR_SUCCESS);
    if (const DWORD type = ::GetFileType(handle); type != FILE_TYPE_DISK) {
        if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != ERROR_SUCCESS) return last_failure();
        info.kind = EntryKind::Other;
        return info;
    }
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(handle, &data)) return last_failure();
    info.kind = kind_of(data.dwFileAttributes, ZODE_TRY(win::reparse_tag_of(handle, data.dwFileAttributes)));
    info.attributes = data.dwFileAttributes;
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
    return ::CreateFileW(win::system_name(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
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

// A reparse point that is no link (a deduplicated file, a cloud placeholder)
// keeps its data behind its filter, which a handle opened as the reparse
// point itself bypasses: it is opened again through the filter. The name must
// still lead to the same file, else something was put in its place meanwhile.
struct Reopened {
    File file;
    EntryInfo info;
};
std::optional<Result<Reopened>> reopen_through_filter(const fs::path& path, DWORD access, const EntryInfo& seen) {
    if (seen.kind == EntryKind::Link || !(seen.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;
    HANDLE handle = open_entry(path, access, true);
    if (handle == INVALID_HANDLE_VALUE) return last_failure();
    Reopened reopened{File(win::native_of(handle)), {}};
    auto info = info_of_handle(handle);
    if (!info) return std::unexpected(std::move(info).error());
    if (info->device != seen.device || info->inode != seen.inode) return fail("Файл заменён во время открытия");
    reopened.info = *info;
    return reopened;
}

// Creates or opens a file for writing; a link in its place is refused unless
// followed, and nothing is changed in it before that check.
Result<File> open_writable(const fs::path& path, DWORD disposition, bool follow_links) {
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (!follow_links) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    File file = ZODE_TRY(create_hooked(path, GENERIC_READ | GENERIC_WRITE, disposition, flags));
    auto info = ZODE_TRY(info_of_handle(handle_of(file)));
    if (info.kind == EntryKind::Link) return fail("Символическая ссылка");
    if (auto reopened = reopen_through_filter(path, GENERIC_READ | GENERIC_WRITE, info)) {
        if (!*reopened) return std::unexpected(std::move(*reopened).error());
        file = std::move((*reopened)->file);
        info = (*reopened)->info;
    }
    if (info.kind != EntryKind::File) return fail("Не обычный файл");
    return file;
}

Status remove_tree_entry(const fs::path& path, EntryKind kind);

bool is_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

constexpr std::wstring_view kVerbatim = L"\\\\?\\";

bool is_verbatim_unc(std::wstring_view name) {
    if (!name.starts_with(kVerbatim) || name.size() < 8) return false;
    const std::wstring_view unc = name.substr(4, 4);
    return (unc[0] == L'U' || unc[0] == L'u') && (unc[1] == L'N' || unc[1] == L'n') &&
           (unc[2] == L'C' || unc[2] == L'c') && (unc[3] == L'\\' || unc[3] == L'/');
}

// How much of a verbatim path names its volume, separator included:
// "\\?\C:\", "\\?\UNC\server\share\", "\\?\Volume{…}\"; 0 for another path.
std::size_t verbatim_volume_length(std::wstring_view name) {
    if (!name.starts_with(kVerbatim)) return 0;
    std::size_t at = kVerbatim.size();
    for (int parts = is_verbatim_unc(name) ? 3 : 1; parts > 0; --parts) {
        const std::size_t separator = name.find_first_of(L"\\/", at);
        if (separator == std::wstring_view::npos) return name.size();
        at = separator + 1;
    }
    return at;
}

// A path split into what is never made nor removed (its drive, share or
// verbatim volume) and the folders below it, lexically normal. mingw's
// lexically_normal() takes "\\?\C:\x" for "\?\C:\x", so a verbatim volume
// is kept apart from it.
struct RootedPath {
    fs::path root;
    fs::path below;

    [[nodiscard]] fs::path whole() const { return below.empty() ? root : root / below; }
};

RootedPath rooted(const fs::path& path) {
    const std::wstring& name = path.native();
    const std::size_t volume = verbatim_volume_length(name);
    if (volume == 0) {
        const fs::path normal = path.lexically_normal();
        return {normal.root_path(), normal.relative_path()};
    }
    fs::path below = fs::path(name.substr(volume)).lexically_normal();
    if (below == L".") below.clear();
    return {fs::path(win::system_name(name.substr(0, volume))), std::move(below)};
}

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
    if (auto reopened = reopen_through_filter(path, GENERIC_READ, *info)) {
        if (!*reopened) return open_failure(OpenProblem::System, std::move(*reopened).error());
        return std::move((*reopened)->file);
    }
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
        const BytesView piece = data.substr(done, std::min(data.size() - done, kMaxTransfer));
        std::intptr_t written = 0;
        const Outcome outcome = hooked({FileCall::Write, nullptr, nullptr, file.native(), piece}, [&] {
            const BOOL done_here = ::WriteFile(handle_of(file), piece.data(), static_cast<DWORD>(piece.size()), &wrote, nullptr);
            written = wrote;
            return done_here != 0;
        }, &written);
        if (!outcome.ok()) return std::unexpected(outcome.error());
        done += wrote;
    }
    return {};
}

Status sync_file(const File& file) {
    const Outcome outcome = hooked({FileCall::SyncFile, nullptr, nullptr, file.native()},
                                   [&] { return ::FlushFileBuffers(handle_of(file)) != 0; });
    if (!outcome.ok()) return std::unexpected(outcome.error());
    return {};
}

Status set_permissions(const File&, std::uint32_t) { return {}; }

Status copy_attributes(const File& file, const EntryInfo& like) {
    // Zero times leave the file's times as they are; FILE_ATTRIBUTE_NORMAL
    // stands for none of the others.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = like.attributes & kCopiedAttributes;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(handle_of(file), FileBasicInfo, &basic, sizeof basic)) return last_failure();
    return {};
}

// Windows has no flush of a folder. NTFS logs every change of a folder's
// entries in its journal, and MoveFileExW with MOVEFILE_WRITE_THROUGH returns
// only once the move is on the disk; a file created and flushed is in its
// folder once the journal is written. What is left here is the check that the
// folder is there, as the open of a folder checks it elsewhere. The hooks
// still see a folder flush here: a power-cut recorder then holds the callers
// to the stricter POSIX order, which Windows keeps as well.
Status sync_directory(const fs::path& dir) {
    HANDLE handle = open_entry(dir, FILE_READ_ATTRIBUTES, true);
    if (handle == INVALID_HANDLE_VALUE) return last_failure();
    File owner(win::native_of(handle));
    const Outcome outcome = hooked({FileCall::SyncFolder, &dir}, [] { return true; });
    if (!outcome.ok()) return std::unexpected(outcome.error());
    return {};
}

Result<File> create_new_file(const fs::path& path, std::uint32_t) {
    // CREATE_NEW fails on any entry, and with FILE_FLAG_OPEN_REPARSE_POINT a
    // dangling link is such an entry rather than a way to its target.
    return create_hooked(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
}

Result<File> open_truncated(const fs::path& path, std::uint32_t, bool follow_links) {
    File file = ZODE_TRY(open_writable(path, OPEN_ALWAYS, follow_links));
    FILE_END_OF_FILE_INFO end{};
    if (!::SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &end, sizeof end)) return last_failure();
    return file;
}

Status replace_file_atomically(const fs::path& target, BytesView data, const std::string& temp_name,
                               std::uint32_t mode) {
    fs::path normal = rooted(target).whole();
    fs::path dir = normal.has_parent_path() ? normal.parent_path() : fs::path(L".");
    fs::path temp = dir / win::wide(temp_name);
    ZODE_TRY(write_new_file_synced(temp, data, mode));
    if (const Outcome moved = move_hooked(FileCall::Rename, temp, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        !moved.ok()) {
        delete_file_hooked(temp);
        return std::unexpected(moved.error());
    }
    return sync_directory(dir);
}

Status rename_no_replace(const fs::path& from, const fs::path& to, bool* exists) {
    if (exists) *exists = false;
    const Outcome moved = move_hooked(FileCall::RenameNoReplace, from, to, MOVEFILE_WRITE_THROUGH);
    if (moved.ok()) return {};
    if (exists && (moved.code == ERROR_ALREADY_EXISTS || moved.code == ERROR_FILE_EXISTS)) *exists = true;
    return std::unexpected(moved.error());
}

Status rename_replace(const fs::path& from, const fs::path& to) {
    constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    const Outcome moved = move_hooked(FileCall::Rename, from, to, kFlags);
    if (moved.ok()) return {};
    // A read-only file is replaced as a POSIX rename replaces it; the moved
    // file brings its own attributes. A failed retry puts the attribute back.
    const DWORD attributes = ::GetFileAttributesW(win::system_name(to).c_str());
    if (moved.code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        ::SetFileAttributesW(win::system_name(to).c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        const Outcome again = move_hooked(FileCall::Rename, from, to, kFlags);
        if (again.ok()) return {};
        ::SetFileAttributesW(win::system_name(to).c_str(), attributes);
        return std::unexpected(again.error());
    }
    return std::unexpected(moved.error());
}

Status remove_entry(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(win::system_name(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (win::is_not_found(::GetLastError())) return {};
        return last_failure();
    }
    // A link to a folder (or a junction) is removed as a folder, never its target.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        const Outcome removed =
            hooked({FileCall::RemoveFolder, &path}, [&] { return ::RemoveDirectoryW(win::system_name(path).c_str()) != 0; });
        if (removed.ok() || win::is_not_found(removed.code)) return {};
        return std::unexpected(removed.error());
    }
    const Outcome deleted = delete_file_hooked(path);
    if (deleted.ok() || win::is_not_found(deleted.code)) return {};
    // The read-only attribute does not keep a file from removal on POSIX systems either.
    if (deleted.code == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) &&
        ::SetFileAttributesW(win::system_name(path).c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        const Outcome again = delete_file_hooked(path);
        if (again.ok()) return {};
        ::SetFileAttributesW(win::system_name(path).c_str(), attributes);
        return std::unexpected(again.error());
    }
    return std::unexpected(deleted.error());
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
    const RootedPath parts = rooted(path);
    fs::path normal = parts.whole();
    if (!normal.has_filename()) normal = normal.parent_path();
    if (normal.empty() || normal.filename() == L"." || normal.filename() == L".." || parts.below.empty() ||
        normal == normal.root_path())
        return std::unexpected(win::windows_error(ERROR_INVALID_PARAMETER));
    auto info = ZODE_TRY(entry_info(normal));
    if (info.kind == EntryKind::Missing) return {};
    return remove_tree_entry(normal, info.kind);
}

Status create_directory(const fs::path& path) {
    const Outcome made = make_folder_hooked(path);
    if (made.ok()) return {};
    if (made.code == ERROR_ALREADY_EXISTS) {
        auto info = entry_info(path);
        if (info && info->kind == EntryKind::Directory) return {};
    }
    return std::unexpected(made.error());
}

Status create_directories(const fs::path& path) {
    // The drive, share or volume is never made; the folders below it are.
    const RootedPath parts = rooted(path);
    fs::path built = parts.root;
    for (const auto& part : parts.below) {
        if (part.empty()) continue;
        built /= part;
        const Outcome made = make_folder_hooked(built);
        if (made.ok()) continue;
        if (made.code == ERROR_ALREADY_EXISTS) {
            auto info = entry_info_follow(built);
            if (info && info->kind == EntryKind::Directory) continue;
            return std::unexpected(win::windows_error(ERROR_DIRECTORY));
        }
        return std::unexpected(made.error());
    }
    return {};
}

Result<std::vector<DirEntry>> list_directory(const fs::path& dir) {
    std::vector<DirEntry> entries;
    WIN32_FIND_DATAW found{};
    const fs::path pattern = dir / L"*";
    HANDLE search = ::FindFirstFileExW(win::system_name(pattern).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // The root of an empty drive has not even "." and "..".
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return entries;
        return last_failure();
    }
    DWORD code = ERROR_NO_MORE_FILES;
    while (true) {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") entries.push_back(DirEntry{win::narrow(name), kind_of(found.dwFileAttributes, found.dwReserved0)});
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

fs::path plain_path(const fs::path& path) {
    std::wstring name = path.native();
    if (is_verbatim_unc(name)) name.erase(2, 6);
    else if (name.starts_with(kVerbatim) && name.size() >= 6 && is_letter(name[4]) && name[5] == L':') name.erase(0, 4);
    return name;
}

std::string url_path_of(const fs::path& absolute) {
    const std::u8string generic = plain_path(absolute).generic_u8string();
    std::string text(reinterpret_cast<const char*>(generic.data()), generic.size());
    return is_drive(text) ? "/" + text : text;
}

namespace {

// Wine 8 gives no final path longer than MAX_PATH (ERROR_MORE_DATA whatever
// the buffer). The path below the volume then comes from the handle, and the
// volume is the drive that the full path names, when the handle's file lies
// on that drive's volume.
Result<fs::path> final_path_on_drive(HANDLE handle, const fs::path& path) {
    const Error gave_none = win::windows_error(ERROR_MORE_DATA);
    std::wstring full(32'768, L'\0');
    const DWORD n = ::GetFullPathNameW(win::system_name(path).c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size()) return std::unexpected(gave_none);
    std::wstring_view view(full.data(), n);
    if (view.starts_with(kVerbatim)) view.remove_prefix(4);
    if (view.size() < 3 || !is_letter(view[0]) || view[1] != L':' || view[2] != L'\\') return std::unexpected(gave_none);
    const std::wstring drive(view.substr(0, 3));
    DWORD serial = 0;
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetVolumeInformationW(drive.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) ||
        !::GetFileInformationByHandle(handle, &data) || data.dwVolumeSerialNumber != serial)
        return std::unexpected(gave_none);
    std::vector<char> storage(sizeof(FILE_NAME_INFO) + 65'536);
    if (!::GetFileInformationByHandleEx(handle, FileNameInfo, storage.data(), static_cast<DWORD>(storage.size())))
        return last_failure();
    const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(storage.data());
    return fs::path(std::wstring(kVerbatim) + drive.substr(0, 2) + std::wstring(name->FileName, name->FileNameLength / sizeof(WCHAR)));
}

// The verbatim form of a plain path, which opens it whatever its length:
// Windows' own normalisation (GetFullPathNameW) gives what the plain form
// names. Verbatim and device paths stay as they are.
fs::path verbatim_of(const fs::path& path) {
    const std::wstring& name = path.native();
    if (name.empty() || name.starts_with(kVerbatim) || name.starts_with(L"\\\\.\\")) return path;
    std::wstring full(32'768, L'\0');
    const DWORD n = ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    if (full.size() >= 3 && is_letter(full[0]) && full[1] == L':' && full[2] == L'\\') return std::wstring(kVerbatim) + full;
    if (full.starts_with(L"\\\\") && !full.starts_with(L"\\\\.\\") && !full.starts_with(kVerbatim))
        return std::wstring(kVerbatim) + L"UNC\\" + full.substr(2);
    return path;
}

}  // namespace

// The verbatim form the system gives, \\?\C:\… or \\?\UNC\server\share\…: it
// reaches folders of any length, and is what the program remembers and shows.
Result<fs::path> canonical_path(const fs::path& path) {
    HANDLE handle = open_entry(verbatim_of(path), FILE_READ_ATTRIBUTES, true);
    if (handle == INVALID_HANDLE_VALUE) return last_failure();
    File owner(win::native_of(handle));
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD n = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0 && ::GetLastError() == ERROR_MORE_DATA) return final_path_on_drive(handle, path);
        if (n == 0) return last_failure();
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n);
    }
    return fs::path(buffer);
}

}  // namespace zode::platform
