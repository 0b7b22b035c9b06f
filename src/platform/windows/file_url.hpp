#pragma once

// The file: URL of a local path as the system writes and reads it (shlwapi's
// UrlCreateFromPathW and PathCreateFromUrlW), and the same form written here
// for a path the system's conversion does not take.

#include <optional>
#include <string>
#include <string_view>

namespace zode::platform::win {

// The system's URL for a plain absolute path; none when it gives none, or
// takes the path for a URL already.
std::optional<std::wstring> system_file_url(const std::wstring& plain);

// The path the system reads from a file: URL; none when it reads none.
std::optional<std::wstring> system_path_of_url(const std::wstring& url);

// The system's form written here, as Wine 8 and Windows write it: a drive path
// "C:\a b" as "file:///C:/a%20b", a share "\\server\share\x" as
// "file://server/share/x"; code units below 0x21, from 0x7F to 0xFF and
// "#%&<>[]^`{|} as %XX, every other unit (Cyrillic letters, ':') as it is.
// None for any other kind of path (relative, a device or a volume name).
std::optional<std::wstring> written_file_url(std::wstring_view plain);

}  // namespace zode::platform::win
