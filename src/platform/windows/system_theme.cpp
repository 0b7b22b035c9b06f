#include "platform/system_theme.hpp"

#include <windows.h>

#include <atomic>
#include <thread>

namespace zode::platform {

namespace {

constexpr const wchar_t* kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
// Always there: watched (with its subtree) while Personalize is missing.
constexpr const wchar_t* kParent = L"Software\\Microsoft\\Windows\\CurrentVersion";
constexpr const wchar_t* kValue = L"AppsUseLightTheme";

SystemTheme read_theme(HKEY key) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (::RegQueryValueExW(key, kValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
        return SystemTheme::Unknown;
    if (type != REG_DWORD || size != sizeof value) return SystemTheme::Unknown;
    return value == 0 ? SystemTheme::Dark : SystemTheme::Light;
}

}  // namespace

struct SystemThemeWatch::Impl {
    Settings settings;
    std::atomic<SystemTheme> theme{SystemTheme::Unknown};
    HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE changed = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::thread thread;

    explicit Impl(Settings s) : settings(std::move(s)) {}
    ~Impl() {
        if (stop) ::CloseHandle(stop);
        if (changed) ::CloseHandle(changed);
    }

    void set(SystemTheme value) {
        if (theme.exchange(value) != value && settings.on_change) settings.on_change();
    }

    // Reads the value, then sleeps until the key (or, while the key is
    // missing, the folder it would appear in) changes or the watch stops.
    void run() {
        if (!stop || !changed) return;
        while (true) {
            HKEY key = nullptr;
            bool watching_parent = false;
            if (::RegOpenKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, KEY_QUERY_VALUE | KEY_NOTIFY, &key) !=
                ERROR_SUCCESS) {
                key = nullptr;
                if (::RegOpenKeyExW(HKEY_CURRENT_USER, kParent, 0, KEY_NOTIFY, &key) != ERROR_SUCCESS) return;
                watching_parent = true;
            }
            // Armed before the read, so that a change between the two is not lost.
            const DWORD filter = REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_NAME;
            const LONG armed = ::RegNotifyChangeKeyValue(key, watching_parent, filter, changed, TRUE);
            set(watching_parent ? SystemTheme::Unknown : read_theme(key));
            if (armed != ERROR_SUCCESS) {
                ::RegCloseKey(key);
                return;
            }
            HANDLE events[2] = {stop, changed};
            const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
            ::RegCloseKey(key);
            if (woke != WAIT_OBJECT_0 + 1) return;
        }
    }
};

SystemThemeWatch::SystemThemeWatch(Settings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

SystemThemeWatch::SystemThemeWatch() : SystemThemeWatch(Settings{}) {}

SystemThemeWatch::~SystemThemeWatch() {
    if (impl_->stop) ::SetEvent(impl_->stop);
    if (impl_->thread.joinable()) impl_->thread.join();
}

SystemTheme SystemThemeWatch::current() const noexcept { return impl_->theme.load(); }

}  // namespace zode::platform
