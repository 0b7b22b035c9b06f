#include "platform/system_theme.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/fake_portal.hpp"

namespace zode::platform {
namespace {

using test::FakePortal;
using namespace std::chrono_literals;

// Counts the watch's change reports, so a test can wait for the next one.
// The waits are far longer than anything here takes; they only end a hung test.
class Changes {
public:
    std::function<void()> callback() {
        return [this] {
            std::lock_guard lock(mutex_);
            ++count_;
            cv_.notify_all();
        };
    }
    bool wait_for(int count) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 20s, [&] { return count_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
};

TEST(ThemeFromColorScheme, OneDarkTwoLightElseNothing) {
    EXPECT_EQ(theme_from_color_scheme(0), SystemTheme::Unknown);
    EXPECT_EQ(theme_from_color_scheme(1), SystemTheme::Dark);
    EXPECT_EQ(theme_from_color_scheme(2), SystemTheme::Light);
    EXPECT_EQ(theme_from_color_scheme(3), SystemTheme::Unknown);
}

TEST(SystemThemeWatch, ReadsTheSchemeAndFollowsItsChanges) {
    FakePortal portal({"--scheme", "1"});
    Changes changes;
    SystemThemeWatch watch({portal.address(), 3000, changes.callback()});
    ASSERT_TRUE(changes.wait_for(1));
    EXPECT_EQ(watch.current(), SystemTheme::Dark);

    portal.change_scheme(2);
    ASSERT_TRUE(changes.wait_for(2));
    EXPECT_EQ(watch.current(), SystemTheme::Light);

    // "No preference" after a preference clears it.
    portal.change_scheme(0);
    ASSERT_TRUE(changes.wait_for(3));
    EXPECT_EQ(watch.current(), SystemTheme::Unknown);
}

TEST(SystemThemeWatch, NoPreferenceOrNoSettingIsUnknownUntilAChange) {
    for (const char* scheme : {"0", "absent"}) {
        SCOPED_TRACE(scheme);
        FakePortal portal({"--scheme", scheme});
        Changes changes;
        SystemThemeWatch watch({portal.address(), 3000, changes.callback()});
        // The watch listens for changes before it reads.
        portal.wait_for("read ");
        EXPECT_EQ(watch.current(), SystemTheme::Unknown);
        portal.change_scheme(2);
        ASSERT_TRUE(changes.wait_for(1));
        EXPECT_EQ(watch.current(), SystemTheme::Light);
    }
    // A portal without the settings interface.
    FakePortal portal({"--scheme", "none"});
    SystemThemeWatch watch({portal.address(), 3000, {}});
    EXPECT_EQ(watch.current(), SystemTheme::Unknown);
}

TEST(SystemThemeWatch, APortalThatNeverAnswersBlocksNothing) {
    FakePortal portal({"--scheme", "silent"});
    Changes changes;
    {
        // The read is at the portal and will never be answered: the value is
        // there to read at once, and a change still arrives.
        SystemThemeWatch watch({portal.address(), 600000, changes.callback()});
        portal.wait_for("read ");
        EXPECT_EQ(watch.current(), SystemTheme::Unknown);
        portal.change_scheme(1);
        ASSERT_TRUE(changes.wait_for(1));
        EXPECT_EQ(watch.current(), SystemTheme::Dark);
        // Ending the watch cancels the unanswered read rather than waiting ten minutes for it.
    }
    SUCCEED();
}

TEST(SystemThemeWatch, WithoutABusItStaysUnknown) {
    SystemThemeWatch watch({"unix:path=/nonexistent/bus", 3000, {}});
    EXPECT_EQ(watch.current(), SystemTheme::Unknown);
}

}  // namespace
}  // namespace zode::platform
