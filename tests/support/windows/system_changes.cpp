#include "support/system_changes.hpp"

// windows.h first.
#include "platform/windows/native.hpp"

#include <winioctl.h>

#include <cstring>
#include <stdexcept>

#include "core/path_text.hpp"

namespace zode::test {

namespace {

using platform::win::wide;

HKEY hkey_of(platform::RegistryRoot root) {
    return root == platform::RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

REGSAM view_flag(platform::RegistryView view) {
    return view == platform::RegistryView::Bits64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

[[noreturn]] void fail(const std::string& what, DWORD code) {
    throw std::runtime_error(what + ": Windows error " + std::to_string(code));
}

// Wine's extension of the mount manager (winecfg's drive page uses it): a
// drive letter for a Unix folder, or none when no mount point is given.
constexpr DWORD kDefineUnixDrive = CTL_CODE(0x6d /* MOUNTMGRCONTROLTYPE */, 32, METHOD_BUFFERED,
                                            FILE_READ_ACCESS | FILE_WRITE_ACCESS);
struct UnixDrive {
    ULONG size;
    ULONG type;
    ULONG fs_type;
    DWORD serial;
    ULONGLONG unix_dev;
    WCHAR letter;
    USHORT mount_point_offset;
    USHORT device_offset;
    USHORT label_offset;
};

using UnixFileName = char*(CDECL*)(LPCWSTR);

UnixFileName wine_unix_file_name() {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_unix_file_name")))
                  : nullptr;
}

void define_unix_drive(wchar_t letter, const std::string& mount_point) {
    HANDLE manager = ::CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (manager == INVALID_HANDLE_VALUE) fail("opening the mount manager", ::GetLastError());
    std::vector<char> buffer(sizeof(UnixDrive) + mount_point.size() + 1, '\0');
    auto* drive = reinterpret_cast<UnixDrive*>(buffer.data());
    drive->size = static_cast<ULONG>(buffer.size());
    drive->type = mount_point.empty() ? DRIVE_NO_ROOT_DIR : DRIVE_FIXED;
    drive->letter = letter;
    if (!mount_point.empty()) {
        drive->mount_point_offset = sizeof(UnixDrive);
        std::memcpy(buffer.data() + sizeof(UnixDrive), mount_point.c_str(), mount_point.size() + 1);
    }
    DWORD returned = 0;
    const BOOL ok = ::DeviceIoControl(manager, kDefineUnixDrive, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      nullptr, 0, &returned, nullptr);
    const DWORD code = ::GetLastError();
    ::CloseHandle(manager);
    if (!ok) fail("defining drive " + std::string(1, static_cast<char>(letter)), code);
}

}  // namespace

RegistryKeyWriter::RegistryKeyWriter(platform::RegistryRoot root, platform::RegistryView view, std::string path,
                                     const std::vector<std::pair<std::string, std::string>>& values)
    : root_(root), view_(view), path_(std::move(path)) {
    HKEY key = nullptr;
    LSTATUS status = ::RegCreateKeyExW(hkey_of(root_), wide(path_).c_str(), 0, nullptr, 0,
                                       KEY_WRITE | view_flag(view_), nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) fail("creating " + path_, status);
    for (const auto& [name, value] : values) {
        const std::wstring text = wide(value);
        status = ::RegSetValueExW(key, wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS) {
            ::RegCloseKey(key);
            fail("writing " + name, status);
        }
    }
    ::RegCloseKey(key);
}

RegistryKeyWriter::~RegistryKeyWriter() {
    HKEY parent = nullptr;
    const auto slash = path_.rfind('\\');
    if (slash == std::string::npos) return;
    if (::RegOpenKeyExW(hkey_of(root_), wide(path_.substr(0, slash)).c_str(), 0, KEY_ALL_ACCESS | view_flag(view_),
                        &parent) != ERROR_SUCCESS)
        return;
    ::RegDeleteTreeW(parent, wide(path_.substr(slash + 1)).c_str());
    ::RegCloseKey(parent);
}

MappedDrive::MappedDrive(const std::filesystem::path& folder) : folder_(folder) {
    const DWORD used = ::GetLogicalDrives();
    for (wchar_t letter = L'Y'; letter >= L'D'; --letter)
        if (!(used & (1u << (letter - L'A')))) {
            letter_ = letter;
            break;
        }
    if (!letter_) throw std::runtime_error("no free drive letter");
    const std::wstring device{letter_, L':'};
    root_ = std::filesystem::path(device + L"\\");
    if (auto unix_name = wine_unix_file_name()) {
        // Under Wine a substituted drive is listed but leads nowhere.
        char* name = unix_name(folder_.c_str());
        if (!name) throw std::runtime_error("no Unix name for " + path_to_utf8(folder_));
        const std::string mount_point = name;
        ::HeapFree(::GetProcessHeap(), 0, name);
        define_unix_drive(letter_, mount_point);
        wine_ = true;
    } else if (!::DefineDosDeviceW(0, device.c_str(), folder_.c_str())) {
        fail("substituting " + path_to_utf8(folder_), ::GetLastError());
    }
}

MappedDrive::~MappedDrive() {
    const std::wstring device{letter_, L':'};
    try {
        if (wine_) define_unix_drive(letter_, {});
        else ::DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, device.c_str(), folder_.c_str());
    } catch (const std::exception&) {
        // The drive goes with the Wine prefix or the session.
    }
}

}  // namespace zode::test
