#include "support/program_run.hpp"

// windows.h first.
#include "platform/windows/native.hpp"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <map>
#include <stdexcept>
#include <thread>

#include "support/running_game.hpp"
#include "support/windows/spawn.hpp"
#include "support/windows/wide_program_run.hpp"

namespace zode::test {

namespace {

namespace win = platform::win;

// Windows compares variable names without regard to letter case.
struct NameLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
            return std::towupper(x) < std::towupper(y);
        });
    }
};

// A CREATE_UNICODE_ENVIRONMENT block: ours with the profile below `home` and the
// changes on top, sorted by name as Windows keeps it.
std::wstring environment_block(const ProgramEnvironment& environment) {
    std::map<std::wstring, std::wstring, NameLess> variables;
    if (wchar_t* ours = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = ours; *entry; entry += std::wcslen(entry) + 1) {
            std::wstring text = entry;
            // Names of the drives' folders ("=C:") start with '='.
            auto equals = text.find(L'=', 1);
            if (equals != std::wstring::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        ::FreeEnvironmentStringsW(ours);
    }
    variables.erase(L"WINEPREFIX");
    variables[L"USERPROFILE"] = environment.home.native();
    variables[L"LOCALAPPDATA"] = local_data_of(environment).native();
    variables[L"APPDATA"] = (environment.home / "AppData" / "Roaming").native();
    for (const auto& [name, value] : environment.variables) {
        if (value)
            variables[win::wide(name)] = win::wide(*value);
        else
            variables.erase(win::wide(name));
    }
    std::wstring block;
    for (const auto& [name, value] : variables) block += name + L'=' + value + L'\0';
    block += L'\0';
    return block;
}

std::string read_all(HANDLE from) {
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
}

}  // namespace

std::filesystem::path local_data_of(const ProgramEnvironment& environment) {
    return environment.home / "AppData" / "Local";
}

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const ProgramEnvironment& environment) {
    std::vector<std::wstring> wide_args;
    for (const auto& arg : args) wide_args.push_back(win::wide(arg));
    return run_program_wide(program, wide_args, environment);
}

ProgramRun run_program_wide(const std::filesystem::path& program, const std::vector<std::wstring>& args,
                            const ProgramEnvironment& environment) {
    const std::wstring block = environment_block(environment);
    HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (in == INVALID_HANDLE_VALUE) throw std::runtime_error("NUL: " + win::last_windows_error().full_text());
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = environment.without_output ? nullptr : out.write;
    start.hStdError = environment.without_output ? nullptr : err.write;
    const std::string program_text = win::narrow(program.native());
    const std::wstring directory = environment.working_dir ? environment.working_dir->native() : std::wstring();
    PROCESS_INFORMATION info{};
    const std::vector<HANDLE> lent =
        environment.without_output ? std::vector<HANDLE>{in} : std::vector<HANDLE>{in, out.write, err.write};
    const bool started = start_process_wide(program_text, program_text, args, block.c_str(),
                                            environment.working_dir ? directory.c_str() : nullptr, start, lent, info);
    const DWORD code = ::GetLastError();
    ::CloseHandle(in);
    ::CloseHandle(out.write);
    ::CloseHandle(err.write);
    if (!started) {
        ::CloseHandle(out.read);
        ::CloseHandle(err.read);
        throw std::runtime_error("CreateProcessW " + program_text + ": " + win::windows_error(code).full_text());
    }
    ::CloseHandle(info.hThread);

    ProgramRun run;
    std::thread errors([&] { run.err = read_all(err.read); });
    run.out = read_all(out.read);
    errors.join();
    ::CloseHandle(out.read);
    ::CloseHandle(err.read);
    DWORD exit_code = 0;
    ::WaitForSingleObject(info.hProcess, INFINITE);
    run.exit_code = ::GetExitCodeProcess(info.hProcess, &exit_code) ? static_cast<int>(exit_code) : -1;
    ::CloseHandle(info.hProcess);
    stop_at_foreign_game(run.err);
    return run;
}

}  // namespace zode::test
