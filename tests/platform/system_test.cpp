#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/system.hpp"

namespace zode::platform {
namespace {

// Sets or unsets environment variables for one test and restores them.
class Environment {
public:
    void set(const char* name, const char* value) {
        saved_.emplace_back(name, platform::environment(name));
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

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
        Environment env;
        env.set("HOME", c.home);
        env.set("XDG_DATA_HOME", c.data);
        env.set("XDG_CONFIG_HOME", c.config);
        EXPECT_EQ(local_app_data(), c.local);
        EXPECT_EQ(roaming_app_data(), c.roaming);
    }
}

TEST(System, ProcessFacts) {
    auto exe = executable_path();
    ASSERT_TRUE(exe);
    EXPECT_EQ(exe->filename(), "test_platform");
    EXPECT_EQ(process_id(), static_cast<std::uint32_t>(::getpid()));
    auto a = random_bytes(32);
    auto b = random_bytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(random_bytes(0).value(), "");
    // 2026 is well past 1.7e9 seconds; the two clocks agree.
    EXPECT_GT(unix_time(), 1'700'000'000);
    EXPECT_LE(unix_time() - system_time_ns() / 1'000'000'000, 1);
}

}  // namespace
}  // namespace zode::platform
