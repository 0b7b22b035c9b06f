#include "platform/process.hpp"

// windows.h first: tlhelp32.h needs its types.
#include "platform/windows/native.hpp"

#include <tlhelp32.h>

#include <algorithm>

#include "core/path_text.hpp"
#include "platform/files.hpp"

namespace zode::platform {

// One argument as CommandLineToArgvW and the C runtime read it back:
// backslashes are literal except before a quote, where they are doubled.
void win::append_argument(std::wstring& line, std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

namespace {

// The program path first; it is quoted whole, as no Windows path holds a quote.
std::wstring command_line_of(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::wstring line = L"\"" + program.native() + L"\"";
    for (const auto& arg : args) {
        line += L' ';
        win::append_argument(line, win::wide(arg));
    }
    return line;
}

struct ProcessHandles {
    PROCESS_INFORMATION info{};
    ~ProcessHandles() {
        if (info.hThread) ::CloseHandle(info.hThread);
        if (info.hProcess) ::CloseHandle(info.hProcess);
    }
};

// "NUL" opened for the child to inherit as a standard handle.
Result<File> open_null(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE handle = ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                  nullptr);
    if (handle == INVALID_HANDLE_VALUE) return win::last_failure();
    return File(win::native_of(handle));
}

// Starts the program with exactly the given handles inherited.
Status create_process(const std::filesystem::path& program, const std::vector<std::string>& args, DWORD flags,
                      const std::vector<HANDLE>& inherited, const STARTUPINFOW& start, ProcessHandles& out) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return win::last_failure();
    std::vector<HANDLE> handles = inherited;
    const bool listed = !handles.empty();
    if (listed && !::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                               handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
        const DWORD code = ::GetLastError();
        ::DeleteProcThreadAttributeList(attributes);
        return std::unexpected(win::windows_error(code));
    }
    STARTUPINFOEXW extended{};
    extended.StartupInfo = start;
    extended.StartupInfo.cb = sizeof extended;
    extended.lpAttributeList = attributes;
    std::wstring line = command_line_of(program, args);
    const BOOL created = ::CreateProcessW(win::system_name(program).c_str(), line.data(), nullptr, nullptr, listed ? TRUE : FALSE,
                                          flags | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr,
                                          nullptr, &extended.StartupInfo, &out.info);
    const DWORD code = ::GetLastError();
    ::DeleteProcThreadAttributeList(attributes);
    if (!created) return std::unexpected(win::windows_error(code));
    return {};
}

}  // namespace

// The snapshot gives every name at once, so there is nothing more to read for
// any of them.
std::vector<ProcessInfo> list_processes(const std::function<bool(std::string_view name)>&) {
    std::vector<ProcessInfo> out;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return out;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        ProcessInfo info;
        info.pid = entry.th32ProcessID;
        // The snapshot names the executable file; there is no separate process name.
        info.name = win::narrow(entry.szExeFile);
        info.exe_name = info.name;
        out.push_back(std::move(info));
    }
    ::CloseHandle(snapshot);
    return out;
}

bool process_running(std::uint32_t pid) {
    if (pid == 0) return false;
    HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to open
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

Result<std::uint32_t> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
    // No console, its own process group, and standard handles on NUL.
    File in = ZODE_TRY(open_null(GENERIC_READ));
    File out = ZODE_TRY(open_null(GENERIC_WRITE));
    STARTUPINFOW start{};
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = win::handle_of(in);
    start.hStdOutput = win::handle_of(out);
    start.hStdError = win::handle_of(out);
    ProcessHandles process;
    ZODE_TRY(create_process(program, args, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP,
                            {win::handle_of(in), win::handle_of(out)}, start, process));
    return static_cast<std::uint32_t>(process.info.dwProcessId);
}

std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path) {
    if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos) return std::nullopt;
    const std::filesystem::path file = path_from_utf8(name);
    std::vector<std::filesystem::path> names{file};
    if (!file.has_extension()) names.push_back(path_from_utf8(std::string(name) + ".exe"));
    while (true) {
        auto semicolon = search_path.find(';');
        const std::filesystem::path dir = path_from_utf8(search_path.substr(0, semicolon));
        if (dir.is_absolute()) {
            for (const auto& candidate_name : names) {
                const std::filesystem::path candidate = dir / candidate_name;
                auto info = entry_info_follow(candidate);
                if (info && info->kind == EntryKind::File) return candidate;
            }
        }
        if (semicolon == std::string_view::npos) return std::nullopt;
        search_path.remove_prefix(semicolon + 1);
    }
}

Result<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 std::size_t out_limit) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return win::last_failure();
    File reader(win::native_of(read_end));
    File writer(win::native_of(write_end));
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    File in = ZODE_TRY(open_null(GENERIC_READ));

    STARTUPINFOW start{};
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = win::handle_of(in);
    start.hStdOutput = write_end;
    start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    std::vector<HANDLE> inherited{win::handle_of(in), write_end};
    // Standard error is shared only when this process has one the child can take.
    DWORD flags = 0;
    if (start.hStdError && start.hStdError != INVALID_HANDLE_VALUE &&
        ::GetHandleInformation(start.hStdError, &flags) && (flags & HANDLE_FLAG_INHERIT))
        inherited.push_back(start.hStdError);
    ProcessHandles process;
    ZODE_TRY(create_process(program, args, 0, inherited, start, process));
    writer.close();

    CapturedRun run;
    char buffer[16384];
    while (true) {
        auto n = read_some(reader, buffer, sizeof buffer);
        if (!n || *n == 0) break;
        // Past the limit the output is read and dropped, so the program is not
        // left blocked on a full pipe.
        std::size_t keep = std::min(*n, out_limit - run.out.size());
        run.out.append(buffer, keep);
        if (keep < *n) run.out_cut = true;
    }
    if (::WaitForSingleObject(process.info.hProcess, INFINITE) != WAIT_OBJECT_0) return win::last_failure();
    DWORD code = 0;
    if (!::GetExitCodeProcess(process.info.hProcess, &code)) return win::last_failure();
    run.exit_code = static_cast<int>(code);
    return run;
}

}  // namespace zode::platform
