#include "support/unreadable_file.hpp"

#include "platform/windows/native.hpp"

#include <stdexcept>

#include "core/path_text.hpp"

namespace zode::test {

platform::File open_unreadable(const std::filesystem::path& path) {
    // Its size can be read, its bytes cannot.
    HANDLE handle = ::CreateFileW(path.c_str(), FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path_to_utf8(path) + ": " +
                                 platform::win::last_windows_error().full_text());
    return platform::File(platform::win::native_of(handle));
}

}  // namespace zode::test
