#include <gtest/gtest.h>

#include <filesystem>

#include "platform/mounts.hpp"

namespace zode::platform {
namespace {

// C: is a fixed drive on Windows and in every Wine prefix.
TEST(LocalDriveRoot, NeedsTheDrivesBitAndALocalDrive) {
    const std::uint32_t mask = logical_drive_mask();
    constexpr int kC = 2;
    ASSERT_TRUE(mask & (1u << kC));
    EXPECT_EQ(local_drive_root(mask, kC), std::filesystem::path(L"C:\\"));
    EXPECT_FALSE(local_drive_root(mask & ~(1u << kC), kC));
    EXPECT_FALSE(local_drive_root(~0u, 26));
    EXPECT_FALSE(local_drive_root(~0u, -1));
    // A letter no drive has, even with its bit set.
    for (int n = 25; n > kC; --n)
        if (!(mask & (1u << n))) {
            EXPECT_FALSE(local_drive_root(mask | (1u << n), n)) << n;
            break;
        }
}

}  // namespace
}  // namespace zode::platform
