#include "media/player.hpp"

#include <gtest/gtest.h>

namespace zode::media {
namespace {

// The picture limits: 4K fits; too wide, too high or too many pixels do not,
// and that failure has its own text.
TEST(PlayerLimits, PictureSizes) {
    EXPECT_TRUE(platform::video_size_allowed(3840, 2160));
    EXPECT_TRUE(platform::video_size_allowed(8192, 4096));
    EXPECT_FALSE(platform::video_size_allowed(8193, 100));
    EXPECT_FALSE(platform::video_size_allowed(100, 8193));
    EXPECT_FALSE(platform::video_size_allowed(8000, 8000));
    EXPECT_FALSE(platform::video_size_allowed(0, 100));
    EXPECT_EQ(playback_error({platform::MediaFailure::Kind::PictureTooLarge, "9000×9000"}).full_text(),
              "Разрешение видео слишком велико");
}

}  // namespace
}  // namespace zode::media
