#include "platform/lock.hpp"

#include "platform/windows/native.hpp"

namespace zode::platform {

void FileLock::release() {
    if (handle_ != kNoHandle) {
        HANDLE handle = reinterpret_cast<HANDLE>(handle_);
        OVERLAPPED whole{};
        ::UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
        ::CloseHandle(handle);
    }
    handle_ = kNoHandle;
}

std::expected<FileLock, LockFailure> lock_file(const std::filesystem::path& path, LockWait wait) {
    // A link in the lock's place is opened as itself and refused below.
    HANDLE handle = ::CreateFileW(win::system_name(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(LockFailure{false, win::last_windows_error()});
    FileLock lock(win::native_of(handle));
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(handle, &data))
        return std::unexpected(LockFailure{false, win::last_windows_error()});
    if (::GetFileType(handle) != FILE_TYPE_DISK)
        return std::unexpected(LockFailure{false, win::windows_error(ERROR_INVALID_PARAMETER)});
    auto tag = win::reparse_tag_of(handle, data.dwFileAttributes);
    if (!tag) return std::unexpected(LockFailure{false, std::move(tag).error()});
    if (win::kind_of(data.dwFileAttributes, *tag) != EntryKind::File)
        return std::unexpected(LockFailure{false, win::windows_error(ERROR_INVALID_PARAMETER)});
    // The whole of any file there can be: a lock held by another handle,
    // in this process or another, fails or waits as flock does.
    OVERLAPPED whole{};
    DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait == LockWait::No ? LOCKFILE_FAIL_IMMEDIATELY : 0);
    if (!::LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD code = ::GetLastError();
        return std::unexpected(LockFailure{code == ERROR_LOCK_VIOLATION, win::windows_error(code)});
    }
    return lock;
}

}  // namespace zode::platform
