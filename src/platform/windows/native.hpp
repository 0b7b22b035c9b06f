#pragma once

// What the Windows side shares: UTF-8 to UTF-16 and back, the system's text
// for an error code, and the HANDLE inside a File.

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/files.hpp"

namespace zode::platform::win {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// FormatMessageW's text for a Win32 error code.
Error windows_error(DWORD code);
inline Error last_windows_error() { return windows_error(::GetLastError()); }
inline std::unexpected<Error> last_failure() { return std::unexpected(last_windows_error()); }

// Appends one argument as CommandLineToArgvW and the C runtime read it back
// (no separating space).
void append_argument(std::wstring& line, std::wstring_view argument);

inline HANDLE handle_of(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }
inline NativeHandle native_of(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

// A reparse point (symbolic link, junction, mount point) counts as a link
// wherever the program refuses to follow one.
inline EntryKind kind_of(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
    return EntryKind::File;
}

inline bool is_not_found(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

}  // namespace zode::platform::win
