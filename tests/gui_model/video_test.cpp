#include <gtest/gtest.h>

#include "gui/model/video.hpp"
#include "support/model_fixture.hpp"

namespace zode::gui {
namespace {

// A picture wider than the device's textures pauses the video with an error,
// and the error stays while the player goes on publishing statuses of its own.
TEST(TakeVideoPicture, APictureTooLargeForTheDeviceStaysAnError) {
    auto app = test::bare_app();
    auto& textures = static_cast<test::FakeTextures&>(*app->textures);
    textures.max_side = 4096;
    auto shared = std::make_shared<media::PlayerShared>();
    app->video_player = PlayerHandle(shared, std::make_shared<std::atomic<bool>>(false), VideoSource{});
    app->playing_video = "video/wide.mp4";
    app->status = "Воспроизведение видео";

    shared->frame = media::VideoFrame{.rgba = std::vector<std::uint8_t>(4097 * 4), .width = 4097, .height = 1};
    take_video_picture(*app);
    const std::string refused = "Видео превышает возможности видеоустройства (4096 пикселей по стороне)";
    EXPECT_EQ(app->video_status.error, refused);
    EXPECT_EQ(app->status, "Не удалось воспроизвести видео");
    EXPECT_EQ(shared->play, media::PlayRequest::Pause);
    EXPECT_FALSE(app->video_texture);

    // The thread's next statuses carry no error and a picture that fits.
    for (int frame = 0; frame < 3; ++frame) {
        shared->status.position = frame;
        shared->frame = media::VideoFrame{.rgba = std::vector<std::uint8_t>(4), .width = 1, .height = 1};
        take_video_picture(*app);
        EXPECT_EQ(app->video_status.error, refused) << frame;
        EXPECT_EQ(app->video_status.position, frame);
        EXPECT_FALSE(app->video_texture) << frame;
    }

    // Another video starts clean.
    stop_video(*app);
    app->video_player = PlayerHandle(shared, std::make_shared<std::atomic<bool>>(false), VideoSource{});
    shared->frame = media::VideoFrame{.rgba = std::vector<std::uint8_t>(4), .width = 1, .height = 1};
    take_video_picture(*app);
    EXPECT_FALSE(app->video_status.error);
    EXPECT_TRUE(app->video_texture);
}

}  // namespace
}  // namespace zode::gui
