#include <gtest/gtest.h>

#include <cstdint>

#include "platform/picture_memory.hpp"

namespace zode::platform {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(PictureMemory, LargeBlocksTakeWholeLargePages) {
    struct Case {
        std::size_t bytes;
        std::size_t footprint;
    };
    const Case cases[] = {
        {0, 0}, {kMiB - 1, kMiB - 1}, {kMiB, 2 * kMiB}, {2 * kMiB, 2 * kMiB}, {2 * kMiB + 1, 4 * kMiB},
        {48'000'000, 23 * 2 * kMiB}, {SIZE_MAX, SIZE_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(picture_memory_footprint(c.bytes), c.footprint) << c.bytes;
}

// A 4000×3000 picture: mapped on a large page, zeroed, writable to its last
// byte; small pictures come from the heap. Both give their memory back.
TEST(PictureMemory, PicturesAreUsableWhateverTheirSize) {
    for (std::size_t bytes : {std::size_t{16}, kMiB - 1, std::size_t{48'000'000}}) {
        SCOPED_TRACE(bytes);
        PictureBytes picture;
        picture.resize(bytes);
        if (bytes >= kMappedPictureBytes) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(picture.data()) % (2 * kMiB), 0u);
            EXPECT_EQ(picture.front(), 0);
            EXPECT_EQ(picture.back(), 0);
        }
        picture.front() = 1;
        picture.back() = 2;
        PictureBytes copy = picture;
        EXPECT_EQ(copy, picture);
        EXPECT_EQ(copy.back(), 2);
    }
    EXPECT_EQ(map_picture_memory(SIZE_MAX - 1), nullptr);
}

}  // namespace
}  // namespace zode::platform
