#include "platform/window_chrome.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/window_cursors.hpp"

namespace zode::platform {
namespace {

constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
constexpr auto kMin = std::numeric_limits<std::int32_t>::min();

TEST(SaturatingI32, TowardZeroClampedNanZero) {
    struct Case {
        double in;
        std::int32_t out;
    };
    const Case cases[] = {
        {std::nan(""), 0},                                  // a plain cast is undefined here
        {std::numeric_limits<double>::infinity(), kMax},
        {-std::numeric_limits<double>::infinity(), kMin},
        {3e9, kMax},
        {-3e9, kMin},
        {-0.7, 0},                                          // toward zero, not down
        {2.9, 2},
        {2147483647.0, kMax},                               // the limits themselves
        {-2147483648.0, kMin},
        {-2147483648.9, kMin},
    };
    for (const auto& c : cases) EXPECT_EQ(saturating_i32(c.in), c.out) << c.in;
}

TEST(ScaledPixelRect, MultipliesByTheFactorBeforeConverting) {
    // The maximise button of a 1440-point window at factor 1.5.
    EXPECT_EQ(scaled_pixel_rect(1329.f, 6.f, 1369.f, 42.f, 1.5f), (PixelRect{1993, 9, 2053, 63}));
    EXPECT_EQ(scaled_pixel_rect(10.5f, 0.5f, 11.9f, -0.9f, 1.5f), (PixelRect{15, 0, 17, -1}));
    // A toolkit that reports garbage gives a harmless rectangle.
    EXPECT_EQ(scaled_pixel_rect(std::nanf(""), 1e30f, -1e30f, 1.f, 1.5f), (PixelRect{0, kMax, kMin, 1}));

    ChromeState state;
    install_window_chrome(state, scaled_pixel_rect(1329.f, 6.f, 1369.f, 42.f, 1.5f));
    EXPECT_EQ(state.maximize_button, (PixelRect{1993, 9, 2053, 63}));
}

TEST(ResizeAreas, CornersOfTwelveAndEdgesOfFourPoints) {
    const PointRect window{0, 0, 1440, 900};
    struct Case {
        float x, y;
        std::optional<ResizeEdge> edge;
    };
    const Case cases[] = {
        {0, 0, ResizeEdge::NorthWest},
        {11.9f, 11.9f, ResizeEdge::NorthWest},  // the corner square reaches inside the edge strips
        {12, 0, ResizeEdge::North},
        {12, 3.9f, ResizeEdge::North},
        {12, 4, std::nullopt},                  // below the strip
        {1439, 0, ResizeEdge::NorthEast},
        {1428, 11, ResizeEdge::NorthEast},
        {1439.9f, 450, ResizeEdge::East},
        {1436, 450, ResizeEdge::East},
        {1435.9f, 450, std::nullopt},
        {1439, 899, ResizeEdge::SouthEast},
        {700, 899, ResizeEdge::South},
        {0, 899, ResizeEdge::SouthWest},
        {0, 450, ResizeEdge::West},
        {700, 450, std::nullopt},
        {1440, 450, std::nullopt},              // right edge exclusive: outside
        {-1, 450, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(resize_edge_at(window, c.x, c.y), c.edge) << c.x << "," << c.y;

    // Areas of a window that does not start at the origin move with it.
    const PointRect moved{100, 50, 1540, 950};
    EXPECT_EQ(resize_edge_at(moved, 100, 50), ResizeEdge::NorthWest);
    EXPECT_EQ(resize_edge_at(moved, 1539, 500), ResizeEdge::East);
    EXPECT_EQ(resize_edge_at(moved, 0, 0), std::nullopt);
}

TEST(ResizeAreas, TinyWindowHasNoNegativeStrips) {
    // Narrower than two corners: the strips are empty and never turn inside out.
    const auto areas = resize_areas(PointRect{0, 0, 20, 20});
    for (const auto& a : areas) {
        EXPECT_LE(a.rect.x0, a.rect.x1);
        EXPECT_LE(a.rect.y0, a.rect.y1);
    }
    EXPECT_EQ(resize_edge_at(PointRect{0, 0, 20, 20}, 10, 10), ResizeEdge::NorthWest);
}

TEST(ResizeCursorShapes, EachEdgeGetsItsDirection) {
    using enum ResizeEdge;
    EXPECT_EQ(resize_cursor_shape(West), CursorShape::HorizontalResize);
    EXPECT_EQ(resize_cursor_shape(East), CursorShape::HorizontalResize);
    EXPECT_EQ(resize_cursor_shape(North), CursorShape::VerticalResize);
    EXPECT_EQ(resize_cursor_shape(South), CursorShape::VerticalResize);
    EXPECT_EQ(resize_cursor_shape(NorthWest), CursorShape::DiagonalNwSe);
    EXPECT_EQ(resize_cursor_shape(SouthEast), CursorShape::DiagonalNwSe);
    EXPECT_EQ(resize_cursor_shape(NorthEast), CursorShape::DiagonalNeSw);
    EXPECT_EQ(resize_cursor_shape(SouthWest), CursorShape::DiagonalNeSw);
}

TEST(ResizeCursorImage, DiagonalArrowsPointAtTheirCorners) {
    constexpr int size = 24;
    auto alpha = [&](const std::vector<std::uint8_t>& image, int x, int y) { return image[(y * size + x) * 4 + 3]; };
    auto red = [&](const std::vector<std::uint8_t>& image, int x, int y) { return image[(y * size + x) * 4]; };
    const auto nwse = resize_cursor_image(CursorShape::DiagonalNwSe, size);
    const auto nesw = resize_cursor_image(CursorShape::DiagonalNeSw, size);
    ASSERT_EQ(nwse.size(), std::size_t{size * size * 4});
    // The hot spot (the centre) is on the white shaft.
    EXPECT_EQ(alpha(nwse, 12, 12), 255);
    EXPECT_EQ(red(nwse, 12, 12), 255);
    // Arrow heads near the top-left and bottom-right corners, nothing near the other two.
    EXPECT_EQ(alpha(nwse, 6, 6), 255);
    EXPECT_EQ(alpha(nwse, 17, 17), 255);
    EXPECT_EQ(alpha(nwse, 19, 4), 0);
    EXPECT_EQ(alpha(nwse, 4, 19), 0);
    // The other diagonal is its mirror image.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) ASSERT_EQ(alpha(nesw, x, y), alpha(nwse, size - 1 - x, y)) << x << "," << y;
    // Every white pixel is outlined, in every shape: none touches the ground or the border.
    for (auto shape : {CursorShape::HorizontalResize, CursorShape::VerticalResize, CursorShape::DiagonalNwSe,
                       CursorShape::DiagonalNeSw}) {
        const auto image = resize_cursor_image(shape, size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                if (alpha(image, x, y) == 0 || red(image, x, y) != 255) continue;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int nx = x + dx, ny = y + dy;
                        ASSERT_TRUE(nx >= 0 && ny >= 0 && nx < size && ny < size) << "white on the border";
                        ASSERT_NE(alpha(image, nx, ny), 0) << nx << "," << ny;
                    }
            }
    }
}

TEST(FollowPointerRect, MovesByTheDeltaAndResizesNotBelowTheMinimum) {
    const WindowRect start{100, 200, 1440, 900};
    const ScreenPoint from{500, 210};
    struct Case {
        const char* what;
        std::optional<ResizeEdge> edge;
        ScreenPoint to;
        WindowRect expected;
    };
    const Case cases[] = {
        {"a move goes by the delta", std::nullopt, {650, 110}, {250, 100, 1440, 900}},
        {"a move may leave the screen", std::nullopt, {-1000, 210}, {-1400, 200, 1440, 900}},
        {"south-east grows", ResizeEdge::SouthEast, {600, 260}, {100, 200, 1540, 950}},
        {"south-east stops at the minimum", ResizeEdge::SouthEast, {-500, -500}, {100, 200, 1120, 740}},
        {"north-west keeps the far corner", ResizeEdge::NorthWest, {550, 240}, {150, 230, 1390, 870}},
        {"north-west at the minimum keeps the far corner", ResizeEdge::NorthWest, {2000, 2000},
         {100 + 1440 - 1120, 200 + 900 - 740, 1120, 740}},
        {"east changes the width only", ResizeEdge::East, {400, 900}, {100, 200, 1340, 900}},
        {"north changes the height only", ResizeEdge::North, {9000, 110}, {100, 100, 1440, 1000}},
        {"west grows leftward", ResizeEdge::West, {300, 210}, {-100, 200, 1640, 900}},
        {"south-west", ResizeEdge::SouthWest, {520, 230}, {120, 200, 1420, 920}},
    };
    for (const auto& c : cases) EXPECT_EQ(follow_pointer_rect(start, c.edge, from, c.to), c.expected) << c.what;

    // A window already below the minimum is not forced up, nor shrunk further.
    const WindowRect small{0, 0, 800, 600};
    EXPECT_EQ(follow_pointer_rect(small, ResizeEdge::SouthEast, {0, 0}, {-100, -100}), (WindowRect{0, 0, 800, 600}));
    EXPECT_EQ(follow_pointer_rect(small, ResizeEdge::SouthEast, {0, 0}, {50, 50}), (WindowRect{0, 0, 850, 650}));
    // Pointer positions at the ends of the int32 range do not overflow.
    EXPECT_EQ(follow_pointer_rect({kMax - 10, 0, 1440, 900}, std::nullopt, {0, 0}, {kMax, 0}).x, kMax);
}

TEST(SystemMenu, EnabledByTheMaximisedStateMoveAndSizeOnlyWithTheKeyboardForms) {
    auto describe = [](const std::vector<SystemMenuItem>& items) {
        std::string out;
        for (const auto& i : items) out += std::string(i.label) + (i.enabled ? "+ " : "- ");
        return out;
    };
    EXPECT_EQ(describe(system_menu_items(false, true)),
              "Восстановить- Переместить+ Размер+ Свернуть+ Развернуть+ Закрыть+ ");
    EXPECT_EQ(describe(system_menu_items(true, true)),
              "Восстановить+ Переместить- Размер- Свернуть+ Развернуть- Закрыть+ ");
    EXPECT_EQ(describe(system_menu_items(false, false)), "Восстановить- Свернуть+ Развернуть+ Закрыть+ ");
    EXPECT_EQ(describe(system_menu_items(true, false)), "Восстановить+ Свернуть+ Развернуть- Закрыть+ ");
}

}  // namespace
}  // namespace zode::platform
