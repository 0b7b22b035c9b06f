#include "platform/names.hpp"

#include "platform/windows/native.hpp"

namespace zode::platform {

Result<std::vector<DirEntry>> list_directory_bounded(const fs::path& dir, std::size_t limit,
                                                     const std::function<bool()>& stop) {
    std::vector<DirEntry> out;
    WIN32_FIND_DATAW found{};
    const fs::path pattern = dir / L"*";
    HANDLE search = ::FindFirstFileExW(win::system_name(pattern).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return out;
        return win::last_failure();
    }
    DWORD code = ERROR_NO_MORE_FILES;
    while (out.size() < limit) {
        if (stop && stop()) break;
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") {
            out.push_back(DirEntry{win::narrow(name), win::kind_of(found.dwFileAttributes, found.dwReserved0)});
        }
        if (!::FindNextFileW(search, &found)) {
            code = ::GetLastError();
            break;
        }
    }
    ::FindClose(search);
    if (code != ERROR_NO_MORE_FILES) return std::unexpected(win::windows_error(code));
    return out;
}

std::optional<std::string> name_in_other_case(const fs::path&, std::string_view, NameMatch, const NameSearch&) {
    return std::nullopt;
}

}  // namespace zode::platform
