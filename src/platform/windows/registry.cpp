#include "platform/registry.hpp"

#include "platform/windows/native.hpp"

namespace zode::platform {

namespace {

// A key name holds at most 255 characters.
constexpr DWORD kMaxKeyName = 256;

HKEY hkey_of(std::uintptr_t handle) { return reinterpret_cast<HKEY>(handle); }

REGSAM read_access(RegistryView view) {
    return KEY_READ | (view == RegistryView::Bits64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
}

std::optional<std::uintptr_t> open_below(HKEY parent, std::string_view path, RegistryView view) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(parent, win::wide(path).c_str(), 0, read_access(view), &key) != ERROR_SUCCESS)
        return std::nullopt;
    return reinterpret_cast<std::uintptr_t>(key);
}

}  // namespace

std::optional<RegistryKey> RegistryKey::open(RegistryRoot root, std::string_view path, RegistryView view) {
    HKEY base = root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    auto handle = open_below(base, path, view);
    if (!handle) return std::nullopt;
    return RegistryKey(*handle, view);
}

RegistryKey::RegistryKey(RegistryKey&& other) noexcept : handle_(other.handle_), view_(other.view_) {
    other.handle_ = 0;
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
        if (handle_) ::RegCloseKey(hkey_of(handle_));
        handle_ = other.handle_;
        view_ = other.view_;
        other.handle_ = 0;
    }
    return *this;
}

RegistryKey::~RegistryKey() {
    if (handle_) ::RegCloseKey(hkey_of(handle_));
}

std::optional<RegistryKey> RegistryKey::subkey(std::string_view name) const {
    auto handle = open_below(hkey_of(handle_), name, view_);
    if (!handle) return std::nullopt;
    return RegistryKey(*handle, view_);
}

std::vector<std::string> RegistryKey::subkey_names(std::size_t limit) const {
    std::vector<std::string> names;
    wchar_t name[kMaxKeyName];
    for (DWORD index = 0; names.size() < limit; ++index) {
        DWORD length = kMaxKeyName;
        const LSTATUS status = ::RegEnumKeyExW(hkey_of(handle_), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) break;  // the end, or the key went away under us
        names.push_back(win::narrow(std::wstring_view(name, length)));
    }
    return names;
}

std::optional<std::string> RegistryKey::string_value(std::string_view name) const {
    const std::wstring value_name = win::wide(name);
    // Another program may grow the value between the two calls: ask again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0;
        DWORD bytes = 0;
        if (::RegQueryValueExW(hkey_of(handle_), value_name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
            return std::nullopt;
        if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        const LSTATUS status = ::RegQueryValueExW(hkey_of(handle_), value_name.c_str(), nullptr, &type,
                                                  reinterpret_cast<BYTE*>(text.data()), &got);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
        // The stored text need not end in a NUL, or may end in several.
        text.resize(got / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        return win::narrow(text);
    }
    return std::nullopt;
}

}  // namespace zode::platform
