#pragma once

// What the Windows side shares: UTF-8 to UTF-16 and back, the system's text
// for an error code, and the HANDLE inside a File.

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/file_attributes.hpp"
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

// The name a path goes to the system by. A verbatim path ("\\?\C:\…") reaches
// the file system as written, where only "\" separates, and the program joins
// its relative paths with "/": those become "\" here. Other paths Windows
// converts itself.
inline std::wstring system_name(const std::filesystem::path& path) {
    std::wstring name = path.native();
    if (name.starts_with(L"\\\\?\\")) std::ranges::replace(name, L'/', L'\\');
    return name;
}

inline HANDLE handle_of(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }
inline NativeHandle native_of(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

// What an entry with these attributes and reparse tag is: a name surrogate
// (symbolic link, junction, mounted folder) counts as a link wherever the
// program refuses to follow one.
inline EntryKind kind_of(DWORD attributes, DWORD reparse_tag) { return kind_of_attributes(attributes, reparse_tag); }

// The reparse tag of an open entry; 0 for one that is no reparse point.
inline Result<DWORD> reparse_tag_of(HANDLE handle, DWORD attributes) {
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return 0;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return last_failure();
    return tag.ReparseTag;
}

inline bool is_not_found(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

}  // namespace zode::platform::win
