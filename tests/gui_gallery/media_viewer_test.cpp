#include "gui_gallery/media_viewer.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "gui_layout/elements.hpp"
#include "support/headless_ui.hpp"

namespace zode::gui_gallery {
namespace {

using gui_layout::find_element;
using gui_layout::kDarkPalette;

const Picture kVideo{reinterpret_cast<ImTextureID>(std::intptr_t{7}), 1280, 720};

media::PlayerStatus playing(double position = 2, double duration = 10) {
    return media::PlayerStatus{.position = position, .duration = duration, .volume = 0.65, .ready = true};
}

// The bar's state as the window keeps it, drawn in the root window each frame.
struct Bar {
    media::PlayerStatus status = playing();
    std::optional<Picture> video = kVideo;
    bool viewer_open = false;
    std::optional<double> seek_drag;
    double saved_volume = 0.65;
    std::vector<PlayerRequests> sent;  // the frames' requests, when any

    test::HeadlessUi::Draw draw() {
        return [this] {
            PlayerRequests r = show_player_controls(status, video, viewer_open, seek_drag, saved_volume, kDarkPalette);
            if (r != PlayerRequests{}) sent.push_back(r);
        };
    }
};

ImVec2 at_fraction(const gui_layout::ElementRect& rect, float t) {
    return ImVec2(rect.min.x + 4 + (rect.max.x - rect.min.x - 8) * t, rect.centre().y);
}

// Dragging moves the knob and the time text but seeks only on release.
TEST(PlayerControls, SeeksOnReleaseOnly) {
    test::HeadlessUi ui;
    Bar bar;
    ui.window_frame(bar.draw());
    auto seek = find_element("player-seek");
    ASSERT_TRUE(seek && seek->enabled);
    ui.move_mouse(at_fraction(*seek, 0.3f));
    ui.window_frame(bar.draw());
    ui.set_mouse_down(true);
    ui.window_frame(bar.draw());
    ui.move_mouse(at_fraction(*seek, 0.65f));
    ui.window_frame(bar.draw());
    ui.window_frame(bar.draw());
    EXPECT_TRUE(bar.sent.empty()) << "no seek while dragging";
    ASSERT_TRUE(bar.seek_drag);
    EXPECT_NEAR(*bar.seek_drag, 6.5, 0.01);
    EXPECT_TRUE(find_element("0:06 / 0:10")) << "the time follows the drag";
    ui.set_mouse_down(false);
    ui.window_frame(bar.draw());
    ASSERT_EQ(bar.sent.size(), 1u);
    ASSERT_TRUE(bar.sent[0].seek);
    EXPECT_NEAR(*bar.sent[0].seek, 6.5, 0.01);
    EXPECT_FALSE(bar.seek_drag);
}

// A video whose duration is still unknown has an inert seek bar.
TEST(PlayerControls, AnUnknownDurationLeavesTheSeekBarInert) {
    test::HeadlessUi ui;
    Bar bar;
    bar.status = playing(0, 0);
    ui.window_frame(bar.draw());
    EXPECT_FALSE(find_element("player-seek")->enabled);
    EXPECT_TRUE(find_element("0:00 / 0:00"));
    ASSERT_TRUE(ui.click("player-seek", bar.draw()));
    EXPECT_TRUE(bar.sent.empty());
    EXPECT_FALSE(bar.seek_drag);
}

// Muting keeps the audible volume; unmuting restores it, but at least 0.05.
TEST(PlayerControls, MuteKeepsTheVolumeAndUnmuteHasAFloor) {
    struct Case {
        const char* what;
        double volume;
        double saved;
        const char* button;
        double sent;
        double saved_after;
    };
    const Case cases[] = {
        {"mute at 0.65", 0.65, 0.3, "Выключить звук", 0, 0.65},
        {"unmute to the saved 0.65", 0, 0.65, "Включить звук", 0.65, 0.65},
        {"unmute after the slider reached 0.02", 0, 0.02, "Включить звук", 0.05, 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::HeadlessUi ui;
        Bar bar;
        bar.status.volume = c.volume;
        bar.saved_volume = c.saved;
        ui.window_frame(bar.draw());
        ASSERT_TRUE(ui.click(c.button, bar.draw()));
        ASSERT_EQ(bar.sent.size(), 1u);
        EXPECT_EQ(bar.sent[0].volume, c.sent);
        EXPECT_EQ(bar.saved_volume, c.saved_after);
    }
}

TEST(PlayerControls, TheVolumeSliderStoresAnAudibleVolume) {
    test::HeadlessUi ui;
    Bar bar;
    ui.window_frame(bar.draw());
    auto slider = find_element("player-volume");
    ASSERT_TRUE(slider);
    const auto labelled = find_element("Громкость");
    ASSERT_TRUE(labelled) << "the slider's accessible label";
    EXPECT_EQ(labelled->min.x, slider->min.x);
    EXPECT_EQ(labelled->max.y, slider->max.y);
    ui.move_mouse(at_fraction(*slider, 0.3f));
    ui.window_frame(bar.draw());
    ui.set_mouse_down(true);
    ui.window_frame(bar.draw());
    ASSERT_FALSE(bar.sent.empty());
    EXPECT_NEAR(*bar.sent.back().volume, 0.3, 0.015) << "within a point of 70";
    const double stored = bar.saved_volume;
    EXPECT_NEAR(stored, 0.3, 0.015);
    ui.move_mouse(ImVec2(slider->min.x - 50, slider->centre().y));
    ui.window_frame(bar.draw());
    EXPECT_EQ(*bar.sent.back().volume, 0) << "dragged past the left end";
    EXPECT_EQ(bar.saved_volume, stored) << "silence is not stored";
}

// The play button by state: pause while playing, play while paused, and
// from the end a seek to 0 with play.
TEST(PlayerControls, ThePlayButtonFollowsTheState) {
    struct Case {
        const char* hover;
        bool paused;
        bool ended;
        PlayerRequests sent;
    };
    const Case cases[] = {
        {"Пауза", false, false, {.pause = true}},
        {"Воспроизвести", true, false, {.pause = false}},
        {"Повторить", true, true, {.seek = 0, .pause = false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hover);
        test::HeadlessUi ui;
        Bar bar;
        bar.status.paused = c.paused;
        bar.status.ended = c.ended;
        ui.window_frame(bar.draw());
        ASSERT_TRUE(ui.click(c.hover, bar.draw()));
        ASSERT_EQ(bar.sent.size(), 1u);
        EXPECT_EQ(bar.sent[0], c.sent);
    }
}

// After an error only the expand button still works, and only with a picture.
TEST(PlayerControls, AnErrorDisablesEverythingButExpand) {
    test::HeadlessUi ui;
    Bar bar;
    bar.status.error = "Не удалось воспроизвести видео";
    bar.status.paused = true;
    ui.window_frame(bar.draw());
    for (const char* path : {"player-seek", "Воспроизвести", "Выключить звук", "player-volume"})
        EXPECT_FALSE(find_element(path)->enabled) << path;
    ASSERT_TRUE(find_element("Развернуть видео")->enabled);
    ASSERT_TRUE(ui.click("Развернуть видео", bar.draw()));
    ASSERT_EQ(bar.sent.size(), 1u);
    EXPECT_TRUE(bar.sent[0].toggle_viewer);

    bar.video.reset();
    bar.viewer_open = true;
    ui.window_frame(bar.draw());
    EXPECT_FALSE(find_element("Вернуться к карточке")->enabled);
}

TEST(ViewerZoom, StepsAreClampedAndStartFromTheFitScale) {
    EXPECT_EQ(zoom_in(Zoom{false, 8.0}, 1), (Zoom{false, 8.0}));
    EXPECT_EQ(zoom_out(Zoom{false, 0.1}, 1), (Zoom{false, 0.1}));
    EXPECT_DOUBLE_EQ(zoom_out(Zoom{}, 0.5).factor, 0.4);
    EXPECT_FALSE(zoom_out(Zoom{}, 0.5).fit);
    EXPECT_DOUBLE_EQ(zoom_in(Zoom{false, 1.0}, 0.5).factor, 1.25);
}

struct Viewer {
    ViewerView view{.picture = {reinterpret_cast<ImTextureID>(std::intptr_t{9}), 100, 50},
                    .fit_scale = 0.5,
                    .media_index = 0,
                    .screenshot_count = 3};
    Zoom zoom;
    ToolbarActions actions;

    test::HeadlessUi::Draw draw() {
        return [this] { actions = show_media_viewer(view, zoom, kDarkPalette, {}); };
    }
};

TEST(ViewerToolbar, NavigationStopsAtTheEnds) {
    struct Case {
        unsigned index;
        bool previous;
        bool next;
    };
    for (Case c : {Case{0, false, true}, Case{1, true, true}, Case{2, true, false}}) {
        SCOPED_TRACE(c.index);
        test::HeadlessUi ui;
        Viewer v;
        v.view.media_index = c.index;
        ui.window_frame(v.draw());
        EXPECT_EQ(find_element("‹")->enabled, c.previous);
        EXPECT_EQ(find_element("›")->enabled, c.next);
    }
    test::HeadlessUi ui;
    Viewer v;
    v.view.media_index = 1;
    ui.window_frame(v.draw());
    ASSERT_TRUE(ui.click("›", v.draw()));
    EXPECT_TRUE(v.actions.next);
    ui.window_frame(v.draw());
    EXPECT_FALSE(v.actions.next) << "reported in the click's frame only";
}

TEST(ViewerToolbar, ZoomButtonsAndFullScreen) {
    test::HeadlessUi ui;
    Viewer v;
    ui.window_frame(v.draw());
    ASSERT_TRUE(ui.click("−", v.draw()));
    EXPECT_EQ(v.zoom, (Zoom{false, 0.4}));
    ASSERT_TRUE(ui.click("100%", v.draw()));
    EXPECT_EQ(v.zoom, (Zoom{false, 1.0}));
    ASSERT_TRUE(ui.click("Вписать", v.draw()));
    EXPECT_EQ(v.zoom, Zoom{});

    std::optional<bool> asked;
    auto draw = [&] {
        v.draw()();
        if (v.actions.fullscreen) asked = v.actions.fullscreen;
    };
    ASSERT_TRUE(ui.click("На весь экран", draw));
    EXPECT_EQ(asked, true);
    v.view.fullscreen = true;
    ui.window_frame(draw);
    ASSERT_TRUE(ui.click("В оконный режим", draw));
    EXPECT_EQ(asked, false);
}

// A picture smaller than the free area sits in its middle; a larger one
// starts at the top left of the scroll area.
TEST(MediaViewer, CentresSmallPicturesAndScrollsLargeOnes) {
    test::HeadlessUi ui(ImVec2(1000, 700));
    Viewer v;
    v.zoom = Zoom{false, 1.0};
    ui.window_frame(v.draw());
    auto photo = find_element("original-photo");
    ASSERT_TRUE(photo);
    EXPECT_FLOAT_EQ(photo->max.x - photo->min.x, 100);
    EXPECT_FLOAT_EQ(photo->max.y - photo->min.y, 50);
    const ImVec2 centre = photo->centre();
    auto close = find_element("Закрыть просмотр");
    ASSERT_TRUE(close);
    const float top = close->max.y + 8;
    EXPECT_NEAR(centre.x, 500, 1);
    EXPECT_NEAR(centre.y, (top + 700) / 2, 1);

    v.view.picture.width = 4000;
    v.view.picture.height = 3000;
    ui.window_frame(v.draw());
    ui.window_frame(v.draw());
    photo = find_element("original-photo");
    EXPECT_FLOAT_EQ(photo->min.x, 0);
    EXPECT_NEAR(photo->min.y, top, 1);

    v.zoom = Zoom{};
    ui.window_frame(v.draw());
    photo = find_element("original-photo");
    EXPECT_LE(photo->max.x - photo->min.x, 1000.5f) << "Fit scales to the free area";
    EXPECT_LE(photo->max.y, 700.5f);
}

}  // namespace
}  // namespace zode::gui_gallery
