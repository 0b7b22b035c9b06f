// The card pictures checked on the draw list: where a fitted texture lands and
// which drawn icon an id gets.

#include <gtest/gtest.h>

#include "gui_layout/mod_icon.hpp"
#include "support/headless_ui.hpp"

namespace zode::gui_layout {
namespace {

// A 100×50 texture fitted into the 42×42 box from (10,10) to (52,52) scales by 42/100 = 0.42, so
// it is 42 wide and 21 high; the 21 spare points split evenly, so it spans y 20.5 to 41.5 and x 10
// to 52.
TEST(PaintImageFit, WideTextureIsFittedToTheWidthAndCentredVertically) {
    test::HeadlessUi ui;
    ImVec2 a, b, uv_a, uv_b;
    ImU32 tint = 0;
    ui.window_frame([&] {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const int first = draw->VtxBuffer.Size;
        paint_image_fit(draw, reinterpret_cast<ImTextureID>(std::intptr_t{9}), ImVec2(100, 50), ImVec2(10, 10),
                        ImVec2(52, 52));
        // Exactly one quad is expected. In ImGui's order, vertex 0 is the top-left corner and
        // vertex 2 is the bottom-right one, so these two give both corners and their UVs.
        ASSERT_EQ(draw->VtxBuffer.Size - first, 4);
        a = draw->VtxBuffer[first].pos, uv_a = draw->VtxBuffer[first].uv;
        b = draw->VtxBuffer[first + 2].pos, uv_b = draw->VtxBuffer[first + 2].uv;
        tint = draw->VtxBuffer[first].col;
    });
    EXPECT_FLOAT_EQ(a.x, 10);
    EXPECT_FLOAT_EQ(b.x, 52);
    EXPECT_FLOAT_EQ(a.y, 20.5f);
    EXPECT_FLOAT_EQ(b.y, 41.5f);
    // The whole texture is shown (UV 0..1 on both axes) with a plain white tint, so it is not
    // cropped or recoloured.
    EXPECT_EQ(uv_a.x, 0);
    EXPECT_EQ(uv_a.y, 0);
    EXPECT_EQ(uv_b.x, 1);
    EXPECT_EQ(uv_b.y, 1);
    EXPECT_EQ(tint, IM_COL32_WHITE);
}

TEST(PaintImageFit, EmptyTextureDrawsNothing) {
    test::HeadlessUi ui;
    ui.window_frame([&] {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const int first = draw->VtxBuffer.Size;
        // A 0×0 texture has no aspect ratio to fit, so not a single vertex may be added.
        paint_image_fit(draw, reinterpret_cast<ImTextureID>(std::intptr_t{9}), ImVec2(0, 0), ImVec2(10, 10),
                        ImVec2(52, 52));
        EXPECT_EQ(draw->VtxBuffer.Size, first);
    });
}

TEST(ModIconChoice, EarlierFragmentWinsAndOtherIdsGetTheList) {
    struct Case {
        const char* id;
        ModIcon icon;
    };
    // The "quick_panel_battle_radio" row holds both the quick_panel and the battle_radio fragments
    // and still gets Bars, which shows battle_radio is checked first. "Battle_Radio" in other
    // capitals matches nothing and falls to List.
    const Case cases[] = {
        {"marivento.battle_radio", ModIcon::Bars},
        {"marivento.quick_panel_battle_radio", ModIcon::Bars},  // two fragments: the earlier row
        {"marivento.quick_panel", ModIcon::Dial},
        {"marivento.verdalio_updater", ModIcon::Package},
        {"marivento.trv_updates", ModIcon::List},
        {"another.Battle_Radio", ModIcon::List},  // case-sensitive
        {"another.mod", ModIcon::List},
    };
    for (const auto& c : cases) EXPECT_EQ(mod_icon_for(c.id), c.icon) << c.id;
}

// The bars icon alone sits on a danger background; the list icon on info.
TEST(PaintModIcon, BackgroundFollowsTheChosenIcon) {
    test::HeadlessUi ui;
    ImU32 bars = 0, list = 0;
    ui.window_frame([&] {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        int first = draw->VtxBuffer.Size;
        // The first vertex of each call belongs to the background fill, so its colour shows which
        // tint the chosen icon picked.
        paint_mod_icon(draw, ImVec2(0, 0), ImVec2(42, 42), "x.quick_panel_battle_radio", kDarkPalette);
        bars = draw->VtxBuffer[first].col;
        first = draw->VtxBuffer.Size;
        paint_mod_icon(draw, ImVec2(0, 0), ImVec2(42, 42), "marivento.trv_updates", kDarkPalette);
        list = draw->VtxBuffer[first].col;
    });
    // Both backgrounds are the palette colour scaled by 0.12 and converted with to_imu32, so these
    // checks match the painter bit for bit.
    EXPECT_EQ(bars, to_imu32(scaled(kDarkPalette.danger, 0.12f)));
    EXPECT_EQ(list, to_imu32(scaled(kDarkPalette.info, 0.12f)));
}

}  // namespace
}  // namespace zode::gui_layout
