#include "support/windows/spawn.hpp"

#include <mutex>
#include <stdexcept>

#include "platform/windows/native.hpp"

namespace zode::test {

Pipe make_pipe() {
    Pipe pipe;
    if (!::CreatePipe(&pipe.read, &pipe.write, nullptr, 0))
        throw std::runtime_error("CreatePipe: " + platform::win::last_windows_error().full_text());
    return pipe;
}

bool start_process(const std::string& program, const std::string& arg0, const std::vector<std::string>& args,
                   const wchar_t* environment, const wchar_t* directory, STARTUPINFOW start,
                   const std::vector<HANDLE>& inherited, PROCESS_INFORMATION& info) {
    std::vector<std::wstring> wide_args;
    for (const auto& arg : args) wide_args.push_back(platform::win::wide(arg));
    return start_process_wide(program, arg0, wide_args, environment, directory, start, inherited, info);
}

bool start_process_wide(const std::string& program, const std::string& arg0, const std::vector<std::wstring>& args,
                        const wchar_t* environment, const wchar_t* directory, STARTUPINFOW start,
                        const std::vector<HANDLE>& inherited, PROCESS_INFORMATION& info) {
    // The first word is read up to the next quote, without escapes.
    std::wstring line = L"\"" + platform::win::wide(arg0) + L"\"";
    for (const auto& arg : args) {
        line += L' ';
        platform::win::append_argument(line, arg);
    }
    static std::mutex starting;
    std::lock_guard hold(starting);
    // Our standard error is shared through an inheritable copy of its own.
    HANDLE error_copy = nullptr;
    if (start.hStdError && start.hStdError != INVALID_HANDLE_VALUE &&
        ::DuplicateHandle(::GetCurrentProcess(), start.hStdError, ::GetCurrentProcess(), &error_copy, 0, TRUE,
                          DUPLICATE_SAME_ACCESS))
        start.hStdError = error_copy;
    else
        start.hStdError = nullptr;
    for (HANDLE lent : inherited) ::SetHandleInformation(lent, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    const std::wstring path = platform::win::wide(program);
    const BOOL created = ::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT, const_cast<wchar_t*>(environment), directory,
                                          &start, &info);
    const DWORD code = ::GetLastError();
    for (HANDLE lent : inherited) ::SetHandleInformation(lent, HANDLE_FLAG_INHERIT, 0);
    if (error_copy) ::CloseHandle(error_copy);
    ::SetLastError(code);
    return created != FALSE;
}

}  // namespace zode::test
