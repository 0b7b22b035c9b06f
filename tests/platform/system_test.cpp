#include <gtest/gtest.h>

#include "platform/system.hpp"

namespace zode::platform {
namespace {

TEST(System, ProcessFacts) {
    auto exe = executable_path();
    ASSERT_TRUE(exe);
    EXPECT_EQ(exe->filename(), "test_platform" ZODE_EXE_SUFFIX);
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
