/*
 * Converts text between UTF-8 and UTF-16, and makes Error values whose message is the system's
 * text for a Windows error code or errno value, or a numbered message when there is none.
 */
#include "platform/error_text.hpp"

#include <cwchar>

#include "platform/windows/native.hpp"

namespace zode::platform {

namespace win {

std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    // A null output buffer makes the call return only the needed UTF-16 length; the second call
    // fills exactly that many units, with no terminator.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int size = static_cast<int>(utf16.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

Error windows_error(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text = n && buffer ? narrow(std::wstring_view(buffer, n)) : std::string();
    if (buffer) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    // A code with no system text, such as 12345, gives "Системная ошибка 12345".
    if (text.empty()) text = fmt::format("Системная ошибка {}", code);
    return Error(std::move(text));
}

}  // namespace win

Error system_error(int errno_value) {
    wchar_t buffer[256];
    // Zero means the buffer now holds the UTF-16 message.
    if (::_wcserror_s(buffer, std::size(buffer), errno_value) == 0) return Error(win::narrow(buffer));
    return Error(fmt::format("Системная ошибка {}", errno_value));
}

Error last_system_error() { return win::last_windows_error(); }

Error not_found_error() { return win::windows_error(ERROR_FILE_NOT_FOUND); }

}  // namespace zode::platform
