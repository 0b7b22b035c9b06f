#include "support/file_age.hpp"

#include "platform/windows/native.hpp"

#include <stdexcept>

#include "core/path_text.hpp"

namespace zode::test {

void set_age(const std::filesystem::path& path, std::chrono::seconds age) {
    // A folder opens only with backup semantics.
    HANDLE handle = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path_to_utf8(path) + ": " +
                                 platform::win::last_windows_error().full_text());
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks{};
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    ticks.QuadPart -= static_cast<ULONGLONG>(age.count()) * 10'000'000;  // 100 ns steps
    FILETIME then{ticks.LowPart, ticks.HighPart};
    const bool set = ::SetFileTime(handle, nullptr, &then, &then);
    ::CloseHandle(handle);
    if (!set)
        throw std::runtime_error("cannot set the time of " + path_to_utf8(path) + ": " +
                                 platform::win::last_windows_error().full_text());
}

}  // namespace zode::test
