#include "platform/system.hpp"

// windows.h first: the other system headers need its types.
#include "platform/windows/native.hpp"

#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>

#include "core/path_text.hpp"
#include "platform/error_text.hpp"

namespace zode::platform {

namespace {

// 100 ns steps from 1601 to 1970.
constexpr std::int64_t kUnixEpochTicks = 116'444'736'000'000'000;

std::optional<fs::path> absolute_variable(const char* name) {
    auto value = environment(name);
    if (!value || value->empty()) return std::nullopt;
    fs::path path = path_from_utf8(*value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR found = nullptr;
    std::optional<fs::path> out;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &found)) && found) out = fs::path(found);
    ::CoTaskMemFree(found);
    return out;
}

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

// ProcessPrng (Windows 10 and later) is looked up at run time: mingw-w64 has no
// import library for it, and Wine 8 has no bcryptprimitives.dll at all.
ProcessPrngFunction process_prng() {
    static const ProcessPrngFunction function = [] {
        HMODULE module = ::LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) return ProcessPrngFunction{};
        return reinterpret_cast<ProcessPrngFunction>(
            reinterpret_cast<void*>(::GetProcAddress(module, "ProcessPrng")));
    }();
    return function;
}

// An argument that is no UTF-16 (an unpaired surrogate) becomes a byte that no
// UTF-8 has, so that the start refuses it as it refuses such bytes elsewhere,
// rather than going on with U+FFFD in a folder the user never named.
std::string argument_text(const wchar_t* utf16) {
    if (!*utf16) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, nullptr, 0, nullptr, nullptr);
    if (n == 0) return "\xFF";
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();  // the terminating NUL
    return out;
}

}  // namespace

Result<fs::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return win::last_failure();
        if (n < buffer.size()) {
            buffer.resize(n);
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::uint32_t process_id() { return ::GetCurrentProcessId(); }

std::string_view release_platform() { return "windows-x64"; }

Result<std::string> random_bytes(std::size_t count) {
    std::string out(count, '\0');
    auto* data = reinterpret_cast<PBYTE>(out.data());
    if (auto prng = process_prng()) {
        // Documented never to fail.
        prng(data, count);
        return out;
    }
    std::size_t have = 0;
    while (have < count) {
        const auto piece = static_cast<ULONG>(std::min<std::size_t>(count - have, 1u << 30));
        const NTSTATUS status = ::BCryptGenRandom(nullptr, data + have, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(status)) return fail(fmt::format("BCryptGenRandom: 0x{:08X}", static_cast<ULONG>(status)));
        have += piece;
    }
    return out;
}

std::int64_t system_time_ns() {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    const auto ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    return (ticks - kUnixEpochTicks) * 100;
}

std::int64_t unix_time() { return system_time_ns() / 1'000'000'000; }

std::vector<std::string> command_line(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out.push_back(argument_text(wide[i]));
    ::LocalFree(wide);
    return out;
}

void prepare_standard_streams() {
    // The text is UTF-8 with "\n" line ends, byte for byte as elsewhere: no
    // translation by the C runtime, and a console told that it gets UTF-8.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    ::SetConsoleOutputCP(CP_UTF8);
}

std::optional<std::string> environment(const char* name) {
    const std::wstring key = win::wide(name);
    std::wstring value(256, L'\0');
    while (true) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (n < value.size()) {
            value.resize(n);
            return win::narrow(value);
        }
        value.resize(n);
    }
}

std::optional<fs::path> home_dir() {
    if (auto dir = absolute_variable("USERPROFILE")) return dir;
    return known_folder(FOLDERID_Profile);
}

// The environment first, as the variables are what a user or a test sets;
// the known folder when they are missing.
std::optional<fs::path> local_app_data() {
    if (auto dir = absolute_variable("LOCALAPPDATA")) return dir;
    return known_folder(FOLDERID_LocalAppData);
}

std::optional<fs::path> roaming_app_data() {
    if (auto dir = absolute_variable("APPDATA")) return dir;
    return known_folder(FOLDERID_RoamingAppData);
}

}  // namespace zode::platform
