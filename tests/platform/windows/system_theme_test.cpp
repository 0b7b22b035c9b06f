#include "platform/system_theme.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace zode::platform {
namespace {

using namespace std::chrono_literals;

constexpr const wchar_t* kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t* kThemes = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes";

// What AppsUseLightTheme holds: a DWORD, a value of another type, or nothing.
struct Value {
    std::optional<DWORD> dword;
    bool as_text = false;
};

void write(const Value& value) {
    if (value.as_text) {
        const wchar_t text[] = L"1";
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_SZ, text, sizeof text),
                  ERROR_SUCCESS);
    } else if (value.dword) {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD, &*value.dword,
                                    sizeof(DWORD)),
                  ERROR_SUCCESS);
    } else {
        const LONG deleted = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
        ASSERT_TRUE(deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND) << deleted;
    }
}

// The watch's value, once its thread has read what the registry now holds.
class Watched {
public:
    Watched()
        : watch_(SystemThemeWatch::Settings{.on_change = [this] {
              std::lock_guard lock(mutex_);
              changed_.notify_all();
          }}) {}

    // Waits for the value; the minute only guards against a watch that never reads.
    SystemTheme becomes(SystemTheme wanted) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 60s, [&] { return watch_.current() == wanted; });
        return watch_.current();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    SystemThemeWatch watch_;
};

// One test case for the whole key: ctest runs cases as processes side by
// side, and they would share the Wine user's registry. The value is left as
// the test found it in the run's own prefix: absent.
TEST(SystemThemeRegistry, FollowsAppsUseLightTheme) {
    struct Case {
        const char* what;
        Value value;
        SystemTheme theme;
    } cases[] = {
        {"0 asks for dark", {0}, SystemTheme::Dark},
        {"1 asks for light", {1}, SystemTheme::Light},
        {"no value says nothing", {}, SystemTheme::Unknown},
        {"any other number is light", {2}, SystemTheme::Light},
        {"a text says nothing", {std::nullopt, true}, SystemTheme::Unknown},
    };
    // Read when the watch starts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.value);
        Watched watched;
        EXPECT_EQ(watched.becomes(c.theme), c.theme);
    }
    // Followed while it runs.
    {
        Watched watched;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("then ") + c.what);
            write(c.value);
            EXPECT_EQ(watched.becomes(c.theme), c.theme);
        }
    }
    // A profile that never had the key: nothing is known until it is made.
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kThemes);
        Watched watched;
        EXPECT_EQ(watched.becomes(SystemTheme::Unknown), SystemTheme::Unknown);
        write({0});
        EXPECT_EQ(watched.becomes(SystemTheme::Dark), SystemTheme::Dark);
        write({1});
        EXPECT_EQ(watched.becomes(SystemTheme::Light), SystemTheme::Light);
    }
    // The destructor ends the thread at once, though nothing changes.
    for (int i = 0; i < 20; ++i) {
        Watched watched;
        watched.becomes(SystemTheme::Light);
    }
    write({});
}

}  // namespace
}  // namespace zode::platform
