#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/system.hpp"
#include "support/environment.hpp"

namespace zode::platform {
namespace {

TEST(KnownFolders, XdgVariablesThenHomeThenNone) {
    struct Case {
        const char* home;
        const char* data;
        const char* config;
        std::optional<fs::path> local;
        std::optional<fs::path> roaming;
    } cases[] = {
        {"/home/u", "/xdg/data", "/xdg/config", fs::path("/xdg/data"), fs::path("/xdg/config")},
        {"/home/u", nullptr, nullptr, fs::path("/home/u/.local/share"), fs::path("/home/u/.config")},
        {"/home/u", "relative", "", fs::path("/home/u/.local/share"), fs::path("/home/u/.config")},
        {nullptr, "/xdg/data", nullptr, fs::path("/xdg/data"), std::nullopt},
        {"relative", nullptr, nullptr, std::nullopt, std::nullopt},
        {nullptr, nullptr, nullptr, std::nullopt, std::nullopt},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.home ? c.home : "-") + " " + (c.data ? c.data : "-"));
        test::ScopedEnvironment env;
        env.set("HOME", c.home);
        env.set("XDG_DATA_HOME", c.data);
        env.set("XDG_CONFIG_HOME", c.config);
        EXPECT_EQ(local_app_data(), c.local);
        EXPECT_EQ(roaming_app_data(), c.roaming);
    }
}

TEST(System, ProcessIdIsGetpid) { EXPECT_EQ(process_id(), static_cast<std::uint32_t>(::getpid())); }

}  // namespace
}  // namespace zode::platform
