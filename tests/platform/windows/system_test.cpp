/*
 * Checks that local_app_data, roaming_app_data and home_dir take LOCALAPPDATA, APPDATA and
 * USERPROFILE when these name an absolute folder, and otherwise fall back to the known folder.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/path_text.hpp"
#include "platform/system.hpp"
#include "support/environment.hpp"

namespace zode::platform {
namespace {

// The variables when they name an absolute folder, the known folder of the
// user's profile when they do not.
TEST(KnownFolders, VariablesThenTheKnownFolder) {
    std::optional<fs::path> local, roaming, home;
    {
        test::ScopedEnvironment env;
        // With the variables cleared, the reads give the known folders themselves, the baseline
        // for the fallback cases below.
        for (const char* name : {"LOCALAPPDATA", "APPDATA", "USERPROFILE"}) env.set(name, nullptr);
        local = local_app_data();
        roaming = roaming_app_data();
        home = home_dir();
    }
    for (const auto& known : {local, roaming, home}) {
        ASSERT_TRUE(known);
        EXPECT_TRUE(known->is_absolute()) << known->string();
    }
    EXPECT_NE(*local, *roaming);

    struct Case {
        const char* value;
        bool taken;
    } cases[] = {{"C:\\Данные\\Local", true}, {"D:/p q", true}, {"relative", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        test::ScopedEnvironment env;
        for (const char* name : {"LOCALAPPDATA", "APPDATA", "USERPROFILE"}) env.set(name, c.value);
        const auto expected = [&](const std::optional<fs::path>& known) {
            return c.taken ? std::optional<fs::path>(path_from_utf8(c.value)) : known;
        };
        EXPECT_EQ(local_app_data(), expected(local));
        EXPECT_EQ(roaming_app_data(), expected(roaming));
        EXPECT_EQ(home_dir(), expected(home));
    }
}

}  // namespace
}  // namespace zode::platform
