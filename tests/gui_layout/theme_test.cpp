/*
 * Checks how apply_theme picks the dark or light palette from the preference string and an
 * optional system theme source. It also checks the global state the call leaves behind (dark_mode,
 * widget_colors and ImGui's style colours). Further cases test the colours derived with scaled and
 * mix, that the widgets really paint them, and how to_imvec4 un-premultiplies a colour for ImGui.
 * apply_theme runs each frame inside ui.frame, and every call reads the source again.
 */
#include <gtest/gtest.h>

#include <set>

#include "gui_layout/theme.hpp"
#include "gui_layout/widgets.hpp"
#include "support/headless_ui.hpp"

namespace zode::gui_layout {
namespace {

// The preference is compared byte for byte; everything else asks the system,
// and a system without an answer gives the dark theme.
TEST(ApplyTheme, ChoosesThePaletteFromThePreferenceAndTheSystem) {
    test::HeadlessUi ui;
    struct Case {
        const char* preference;
        std::optional<SystemTheme> system;  // none: no source at all
        bool dark;
        // Records whether apply_theme has to call the source at all.
        bool asks_system;
    } cases[] = {
        {"dark", SystemTheme::Light, true, false},
        {"light", SystemTheme::Dark, false, false},
        {"system", SystemTheme::Light, false, true},
        {"system", SystemTheme::Dark, true, true},
        {"system", SystemTheme::Unknown, true, true},
        {"system", std::nullopt, true, false},
        {"Dark", SystemTheme::Light, false, true},
        {"ligth", SystemTheme::Light, false, true},
        {"ligth", SystemTheme::Unknown, true, true},
        {"", SystemTheme::Dark, true, true},
    };
    // Only "dark" and "light" decide on their own. Every other string, even "Dark", a misspelling
    // or "", consults the source. Unknown, or no source at all, gives the dark theme.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.preference) + " / " +
                     (c.system ? std::to_string(static_cast<int>(*c.system)) : std::string("no source")));
        int asked = 0;
        SystemThemeSource source;
        // A default-constructed SystemThemeSource stands for no source. The lambda counts its
        // calls so asks_system can be checked.
        if (c.system) source = [&] { ++asked; return *c.system; };
        Palette palette;
        ui.frame([&] { palette = apply_theme(c.preference, source); });
        EXPECT_EQ(palette, c.dark ? kDarkPalette : kLightPalette);
        EXPECT_EQ(dark_mode(), c.dark);
        EXPECT_EQ(widget_colors(), c.dark ? kDarkWidgetColors : kLightWidgetColors);
        // "dark" and "light" must not call the source, and an empty source cannot be called.
        EXPECT_EQ(asked > 0, c.asks_system);
        const ImVec4 text = ImGui::GetStyle().Colors[ImGuiCol_Text];
        // ImGui stores colours as 0..1 floats, so times 255 the style's text red must equal the
        // palette's byte, which proves apply_theme also rewrote ImGui's style.
        EXPECT_FLOAT_EQ(text.x * 255, palette.text.r);
    }
}

// A change of the system theme shows in the very next frame.
TEST(ApplyTheme, FollowsTheSystemFromFrameToFrame) {
    test::HeadlessUi ui;
    SystemTheme reported = SystemTheme::Light;
    SystemThemeSource source = [&] { return reported; };
    Palette palette;
    ui.frame([&] { palette = apply_theme("system", source); });
    EXPECT_EQ(palette, kLightPalette);
    reported = SystemTheme::Dark;
    // Without a change to the preference, the second call must read the source again rather than
    // reuse the first answer.
    ui.frame([&] { palette = apply_theme("system", source); });
    EXPECT_EQ(palette, kDarkPalette);
}

// The derived colours come out of 32-bit float arithmetic exactly as listed
// (doubles would give 246 for the light card's red).
TEST(DerivedColours, MatchTheListedValues) {
    struct Case {
        const char* what;
        Colour got_dark, got_light;
        Colour dark, light;
    } cases[] = {
        {"selection, info × 0.25", scaled(kDarkPalette.info, 0.25f), scaled(kLightPalette.info, 0.25f),
         {31, 41, 46, 64}, {16, 28, 36, 64}},
        {"card fill, mix(panel, border, 0.09)", mix(kDarkWidgetColors.panel, kDarkWidgetColors.border, 0.09f),
         mix(kLightWidgetColors.panel, kLightWidgetColors.border, 0.09f), {34, 36, 42, 255}, {245, 247, 250, 255}},
        {"card stroke, border × 0.65", scaled(kDarkWidgetColors.border, 0.65f),
         scaled(kLightWidgetColors.border, 0.65f), {42, 45, 52, 166}, {130, 133, 140, 166}},
        {"Secondary fill, mix(panel, border, 0.15)", mix(kDarkWidgetColors.panel, kDarkWidgetColors.border, 0.15f),
         mix(kLightWidgetColors.panel, kLightWidgetColors.border, 0.15f), {36, 38, 44, 255}, {243, 244, 247, 255}},
        {"Danger fill, danger × 0.16", scaled(kDarkWidgetColors.danger, 0.16f),
         scaled(kLightWidgetColors.danger, 0.16f), {30, 17, 19, 41}, {24, 10, 13, 41}},
    };
    // Each row compares the float results against byte values for both palettes, so a change to
    // the arithmetic shows up as a single-step difference.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got_dark, c.dark);
        EXPECT_EQ(c.got_light, c.light);
    }
}

// The widgets paint with those colours, un-premultiplied for ImGui.
TEST(DerivedColours, AreWhatTheWidgetsPaint) {
    test::HeadlessUi ui;
    // Each theme is drawn in a frame of its own, so the colours gathered below come from that
    // theme alone.
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        const bool dark = std::string_view(theme) == "dark";
        ui.window_frame([&] {
            apply_theme(theme, {});
            // A card and a Secondary and a Danger button together paint all four derived fills and
            // strokes listed below.
            card_frame("Моды", "2", kDarkPalette.info);
            styled_button({"Отмена", ButtonKind::Secondary, true}, 150, 44);
            styled_button({"Удалить", ButtonKind::Danger, true}, 150, 44);
        });
        std::set<ImU32> colours;
        const ImDrawData* data = ui.draw_data();
        // Gathers every vertex colour across all command lists of the frame. The exact positions
        // don't matter here.
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) colours.insert(v.col);
        const Colour expected[] = {
            dark ? Colour{34, 36, 42, 255} : Colour{245, 247, 250, 255},
            dark ? Colour{42, 45, 52, 166} : Colour{130, 133, 140, 166},
            dark ? Colour{36, 38, 44, 255} : Colour{243, 244, 247, 255},
            dark ? Colour{30, 17, 19, 41} : Colour{24, 10, 13, 41},
        };
        // to_imu32 turns each premultiplied colour into ImGui's packed form, so a match means the
        // widget used this very colour.
        for (Colour c : expected) EXPECT_TRUE(colours.count(to_imu32(c))) << int(c.r) << "," << int(c.a);
    }
}

// ImGui blends straight alpha: a premultiplied colour is divided by its alpha.
TEST(ToImGui, UnpremultipliesTranslucentColours) {
    struct Case {
        Colour colour;
        ImVec4 straight;
    } cases[] = {
        {{230, 231, 236, 255}, ImVec4(230 / 255.f, 231 / 255.f, 236 / 255.f, 1)},
        {{30, 17, 19, 41}, ImVec4(30 / 41.f, 17 / 41.f, 19 / 41.f, 41 / 255.f)},
        {{0, 0, 0, 100}, ImVec4(0, 0, 0, 100 / 255.f)},
        {{0, 0, 0, 0}, ImVec4(0, 0, 0, 0)},
        {{50, 0, 0, 40}, ImVec4(1, 0, 0, 40 / 255.f)},  // out of range: clamped
    };
    // Worked rows: {30,17,19,41} becomes 30/41, 17/41, 19/41 with alpha 41/255. Zero alpha yields
    // all zeros instead of a division by zero. In {50,0,0,40}, 50/40 = 1.25 is clamped to 1.
    for (const auto& c : cases) {
        const ImVec4 got = to_imvec4(c.colour);
        EXPECT_FLOAT_EQ(got.x, c.straight.x);
        EXPECT_FLOAT_EQ(got.y, c.straight.y);
        EXPECT_FLOAT_EQ(got.z, c.straight.z);
        EXPECT_FLOAT_EQ(got.w, c.straight.w);
    }
}

}  // namespace
}  // namespace zode::gui_layout
