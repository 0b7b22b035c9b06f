#include "platform/windows/file_url.hpp"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwchar>

#include "platform/files.hpp"
#include "platform/windows/native.hpp"

namespace zode::platform {

namespace win {

namespace {

bool is_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool is_drive_path(std::wstring_view plain) {
    return plain.size() >= 3 && is_letter(plain[0]) && plain[1] == L':' && plain[2] == L'\\';
}

// "\\server\share…": a named server, not the device and verbatim
// namespaces ("\\.\", "\\?\").
bool is_share_path(std::wstring_view plain) {
    if (!plain.starts_with(L"\\\\")) return false;
    const std::wstring_view rest = plain.substr(2);
    const std::size_t server_end = rest.find(L'\\');
    if (server_end == 0 || server_end == std::wstring_view::npos) return false;
    const std::wstring_view server = rest.substr(0, server_end);
    if (server == L"." || server == L"?") return false;
    return server_end + 1 < rest.size() && rest[server_end + 1] != L'\\';
}

bool escaped(wchar_t c) {
    return c < 0x21 || (c >= 0x7F && c <= 0xFF) || std::wstring_view(L"\"#%&<>[]^`{|}").find(c) != std::wstring_view::npos;
}

}  // namespace

std::optional<std::wstring> system_file_url(const std::wstring& plain) {
    // Three units at most for each unit of the path, after "file:///".
    std::wstring url(plain.size() * 3 + 16, L'\0');
    DWORD size = static_cast<DWORD>(url.size());
    if (::UrlCreateFromPathW(plain.c_str(), url.data(), &size, 0) != S_OK) return std::nullopt;
    url.resize(std::wcslen(url.c_str()));
    return url;
}

std::optional<std::wstring> system_path_of_url(const std::wstring& url) {
    // Decoding never lengthens: "file://server" gives "\\server".
    std::wstring path(url.size() + 1, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (FAILED(::PathCreateFromUrlW(url.c_str(), path.data(), &size, 0))) return std::nullopt;
    path.resize(std::wcslen(path.c_str()));
    return path;
}

std::optional<std::wstring> written_file_url(std::wstring_view plain) {
    // The share's "\\" becomes the URL's "//" before its host.
    std::wstring url;
    if (is_drive_path(plain)) url = L"file:///";
    else if (is_share_path(plain)) url = L"file:";
    else return std::nullopt;
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    for (const wchar_t c : plain) {
        if (c == L'\\') {
            url.push_back(L'/');
        } else if (escaped(c)) {
            url.push_back(L'%');
            url.push_back(kHex[c >> 4]);
            url.push_back(kHex[c & 15]);
        } else {
            url.push_back(c);
        }
    }
    return url;
}

}  // namespace win

std::optional<std::string> file_url_of(const fs::path& absolute) {
    std::wstring plain = plain_path(absolute).native();
    std::ranges::replace(plain, L'/', L'\\');
    std::optional<std::wstring> url = win::written_file_url(plain);
    if (!url) return std::nullopt;
    // The system's own form wherever it gives one that names the path again;
    // Windows may write what it reads back otherwise than the rules above,
    // and may refuse long paths.
    if (auto system = win::system_file_url(plain); system && win::system_path_of_url(*system) == plain)
        url = std::move(system);
    std::string text = win::narrow(*url);
    // An unpaired surrogate has no UTF-8: it would come back as U+FFFD, another file.
    if (win::wide(text) != *url) return std::nullopt;
    return text;
}

}  // namespace zode::platform
