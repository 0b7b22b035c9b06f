#include <gtest/gtest.h>

#include <cmath>

#include "gui_layout/elements.hpp"
#include "gui_layout/theme.hpp"
#include "gui_layout/widgets.hpp"
#include "platform/fonts.hpp"
#include "support/headless_ui.hpp"

namespace zode::gui_layout {
namespace {

using test::HeadlessUi;

// Draws `body` in a child area "area" of exactly `width` × 600 at the window's origin.
void in_area(float width, const std::function<void()>& body) {
    apply_theme("dark", {});
    ElementScope scope("area");
    ImGui::BeginChild("area", ImVec2(width, 600), false, ImGuiWindowFlags_NoScrollbar);
    body();
    ImGui::EndChild();
}

float label_width(const char* text) {
    return platform::ui_font(13)->CalcTextSizeA(13, FLT_MAX, 0, text).x;
}

ElementRect element(std::string_view path) {
    auto found = find_element(path);
    EXPECT_TRUE(found) << path;
    return found.value_or(ElementRect{});
}

float width_of(std::string_view path) {
    const ElementRect r = element(path);
    return r.max.x - r.min.x;
}

// Buttons are as wide as their label plus 48, between 150 and 320, and never
// wider than the row.
TEST(ButtonRow, SizesEachButtonByItsLabel) {
    HeadlessUi ui;
    const std::string long_label = "Установить выбранные моды и удалить устаревшие пакеты";
    ASSERT_GT(label_width(long_label.c_str()), 272);
    const char* middle = "Подготовить моды…";
    struct Case {
        const char* what;
        std::string label;
        float area;
        float width;
    } cases[] = {
        {"a label over 272 px", long_label, 1000, 320},
        {"a short label", "OK", 1000, 150},
        {"a label in between", middle, 1000, label_width(middle) + 48},
        {"a row narrower than 320", long_label, 300, 300},
        {"a row narrower than 150", "OK", 120, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StyledButton buttons[] = {{c.label, ButtonKind::Primary, true}};
        ui.window_frame([&] { in_area(c.area, [&] { button_row(buttons); }); });
        const std::string path = "area/" + c.label;
        EXPECT_FLOAT_EQ(width_of(path), c.width);
        EXPECT_FLOAT_EQ(element(path).max.y - element(path).min.y, 44);
    }
}

// Two 150-px buttons need 312 px: at 312 they share one row, 12 px short of
// that they stack, each centred and as wide as the row allows.
TEST(ButtonRow, StacksOnlyWhenTheRowDoesNotFit) {
    HeadlessUi ui;
    const StyledButton buttons[] = {{"Нет", ButtonKind::Secondary, true}, {"Да", ButtonKind::Primary, true}};
    struct Case {
        float area;
        bool one_row;
    } cases[] = {{312, true}, {300, false}, {311, false}, {600, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area);
        ui.window_frame([&] { in_area(c.area, [&] { button_row(buttons); }); });
        const ElementRect no = element("area/Нет"), yes = element("area/Да");
        if (c.one_row) {
            EXPECT_EQ(no.min.y, yes.min.y);
            EXPECT_FLOAT_EQ(yes.min.x - no.max.x, 12);
            const float left = no.min.x, right = c.area - yes.max.x;
            EXPECT_NEAR(left, right, 1.0f / 32);
        } else {
            EXPECT_GT(yes.min.y, no.max.y);
            EXPECT_FLOAT_EQ(no.max.x - no.min.x, c.area);
            EXPECT_FLOAT_EQ(yes.min.x, no.min.x);
        }
    }
}

// The empty space before a centred row is rounded to a multiple of 1/32 px.
TEST(ButtonRow, CentresOnAGridOfOneThirtySecond) {
    HeadlessUi ui;
    const char* label = "Подготовить моды…";  // a width with a fraction
    const StyledButton buttons[] = {{label, ButtonKind::Primary, true}};
    for (float area : {500.0f, 501.0f, 733.0f}) {
        SCOPED_TRACE(area);
        ui.window_frame([&] { in_area(area, [&] { button_row(buttons); }); });
        const ElementRect r = element(std::string("area/") + label);
        const float exact = (area - (label_width(label) + 48)) / 2;
        EXPECT_EQ(r.min.x * 32, std::round(r.min.x * 32));
        EXPECT_NEAR(r.min.x, exact, 1.0f / 64 + 1e-4f);
    }
}

TEST(ButtonRow, ReportsTheIndexOfTheClickedButton) {
    HeadlessUi ui;
    const StyledButton buttons[] = {{"Нет", ButtonKind::Secondary, true},
                                    {"Может быть", ButtonKind::Secondary, false},
                                    {"Да", ButtonKind::Primary, true}};
    std::vector<std::size_t> clicks;
    auto draw = [&] {
        in_area(800, [&] {
            if (auto i = button_row(buttons)) clicks.push_back(*i);
        });
    };
    ui.window_frame(draw);
    ASSERT_TRUE(ui.click("area/Да", draw));
    ASSERT_TRUE(ui.click("area/Может быть", draw));
    ASSERT_TRUE(ui.click("area/Нет", draw));
    EXPECT_EQ(clicks, (std::vector<std::size_t>{2, 0}));
}

// Below 430 px of width the value goes under the title (a taller card);
// from 430 on, title and value share one 22-px row.
TEST(CardFrame, PutsTheValueBesideTheTitleFrom430) {
    HeadlessUi ui;
    struct Case {
        float area;
        bool one_row;
    } cases[] = {{429, false}, {430, true}, {1000, true}, {200, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area);
        Response r;
        ui.window_frame([&] { in_area(c.area, [&] { r = card_frame("Версия игры", "1.45.0.0", kDarkPalette.info); }); });
        EXPECT_FLOAT_EQ(r.max.x - r.min.x, c.area);
        if (c.one_row) EXPECT_FLOAT_EQ(r.max.y - r.min.y, 22 + 22);
        else EXPECT_FLOAT_EQ(r.max.y - r.min.y, 22 + 13 + 8 + 12.5f);
    }
}

// A disabled button or chip never reports a click, whatever the pointer does.
TEST(StyledButton, DisabledOnesIgnoreClicks) {
    HeadlessUi ui;
    int enabled_clicks = 0, disabled_clicks = 0, chip_clicks = 0;
    auto draw = [&] {
        apply_theme("light", {});
        if (styled_button({"Применить", ButtonKind::Primary, true}, 200, 44).clicked) ++enabled_clicks;
        if (styled_button({"Удалить", ButtonKind::Danger, false}, 200, 44).clicked) ++disabled_clicks;
        const WidgetColors& c = widget_colors();
        if (chip_button("Фишка", 120, 32, c.panel, c.text, c.border, false).clicked) ++chip_clicks;
    };
    ui.window_frame(draw);
    ASSERT_TRUE(ui.click("Применить", draw));
    ASSERT_TRUE(ui.click("Удалить", draw));
    ASSERT_TRUE(ui.click("Фишка", draw));
    EXPECT_EQ(enabled_clicks, 1);
    EXPECT_EQ(disabled_clicks, 0);
    EXPECT_EQ(chip_clicks, 0);
    EXPECT_FALSE(element("Удалить").enabled);
}

// Over an enabled styled button the pointer becomes the pointing hand.
TEST(StyledButton, ShowsTheHandWhileHovered) {
    HeadlessUi ui;
    auto draw = [&] {
        apply_theme("dark", {});
        styled_button({"Обновить", ButtonKind::Secondary, true}, 200, 44);
    };
    ui.window_frame(draw);
    ui.move_mouse(element("Обновить").centre());
    ui.window_frame(draw);
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    ui.move_mouse(ImVec2(600, 600));
    ui.window_frame(draw);
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow);
}

// The colours of the vertices that ImGui drew in `colour`, as a bounding box.
struct Extent {
    int count = 0;
    ImVec2 min{FLT_MAX, FLT_MAX}, max{-FLT_MAX, -FLT_MAX};
};
Extent drawn_in(const ImDrawData* data, ImU32 colour) {
    Extent e;
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            if (v.col != colour) continue;
            ++e.count;
            e.min = ImVec2(std::min(e.min.x, v.pos.x), std::min(e.min.y, v.pos.y));
            e.max = ImVec2(std::max(e.max.x, v.pos.x), std::max(e.max.y, v.pos.y));
        }
    return e;
}

// A disabled chip paints every colour at half intensity (premultiplied).
TEST(Chip, DisabledPaintsAtHalfColour) {
    HeadlessUi ui;
    const Colour fill{200, 100, 50, 255}, text{240, 240, 240, 255}, stroke{10, 200, 90, 255};
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        ui.window_frame([&] {
            apply_theme("dark", {});
            chip_button("Все", 100, 32, fill, text, stroke, enabled);
        });
        const float f = enabled ? 1.0f : 0.5f;
        EXPECT_GT(drawn_in(ui.draw_data(), to_imu32(scaled(fill, f))).count, 0);
        EXPECT_GT(drawn_in(ui.draw_data(), to_imu32(scaled(stroke, f))).count, 0);
        EXPECT_GT(drawn_in(ui.draw_data(), to_imu32(scaled(text, f))).count, 0);
    }
}

// A chip with keyboard focus has a 2-px outline, others 1 px: without
// anti-aliasing the outline's vertices spread by half the thickness on each side.
TEST(Chip, KeyboardFocusDoublesTheOutline) {
    HeadlessUi ui;
    const Colour fill{40, 40, 40, 255}, text{240, 240, 240, 255}, top_stroke{10, 200, 90, 255},
        bottom_stroke{200, 10, 90, 255};
    bool top_focused = false, bottom_focused = false;
    auto draw = [&] {
        apply_theme("dark", {});
        ImGui::GetStyle().AntiAliasedLines = false;
        ImGui::GetStyle().AntiAliasedFill = false;
        top_focused = chip_button("Верх", 100, 32, fill, text, top_stroke, true).focused;
        bottom_focused = chip_button("Низ", 100, 32, fill, text, bottom_stroke, true).focused;
    };
    ui.window_frame(draw);
    ASSERT_TRUE(ui.click("Верх", draw));  // focuses the window; a click shows no focus outline
    EXPECT_FALSE(top_focused);
    auto outline_width = [&](Colour stroke) {
        Extent e = drawn_in(ui.draw_data(), ImGui::GetColorU32(to_imvec4(stroke)));
        return e.max.x - e.min.x;
    };
    const float thin = outline_width(bottom_stroke);
    EXPECT_NEAR(outline_width(top_stroke), thin, 0.01f);
    ui.press_key(ImGuiKey_DownArrow, draw);
    ui.window_frame(draw);
    EXPECT_TRUE(bottom_focused);
    EXPECT_FALSE(top_focused);
    EXPECT_NEAR(outline_width(bottom_stroke) - thin, 1, 0.01f);
    EXPECT_NEAR(outline_width(top_stroke), thin, 0.01f);
}

// Chips are told apart by their text within their scope: the same text in
// two scopes gives two widgets that click on their own.
TEST(Chip, OneTextUnderTwoScopesStaysTwo) {
    HeadlessUi ui;
    int first = 0, second = 0;
    auto draw = [&] {
        apply_theme("dark", {});
        const WidgetColors& c = widget_colors();
        {
            ElementScope scope("marivento.first");
            if (chip_button("Установить", 120, 32, c.panel, c.text, c.border, true).clicked) ++first;
        }
        {
            ElementScope scope("marivento.second");
            if (chip_button("Установить", 120, 32, c.panel, c.text, c.border, true).clicked) ++second;
        }
    };
    ui.window_frame(draw);
    EXPECT_EQ(element_count("marivento.first/Установить"), 1u);
    EXPECT_EQ(element_count("marivento.second/Установить"), 1u);
    ASSERT_TRUE(ui.click("marivento.second/Установить", draw));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    ASSERT_TRUE(ui.click("marivento.first/Установить", draw));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

// paint_chip takes a rectangle of the caller's and leaves the layout alone.
TEST(Chip, PaintedChipDoesNotMoveTheLayout) {
    HeadlessUi ui;
    ImVec2 before, after;
    ui.window_frame([&] {
        apply_theme("dark", {});
        before = ImGui::GetCursorScreenPos();
        const WidgetColors& c = widget_colors();
        paint_chip("Применить", ImVec2(500, 300), ImVec2(640, 344), c.accent, c.text, c.accent, true);
        after = ImGui::GetCursorScreenPos();
    });
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.y, after.y);
    const ElementRect r = element("Применить");
    EXPECT_EQ(r.min.x, 500);
    EXPECT_EQ(r.max.y, 344);
}

TEST(CheckBox, AClickFlipsTheValueUnlessDisabled) {
    HeadlessUi ui;
    bool on = false, locked = true;
    auto draw = [&] {
        apply_theme("dark", {});
        check_box("Автоматические обновления", on);
        check_box("Уведомления", locked, false);
    };
    ui.window_frame(draw);
    ASSERT_TRUE(ui.click("Автоматические обновления", draw));
    ASSERT_TRUE(ui.click("Уведомления", draw));
    EXPECT_TRUE(on);
    EXPECT_TRUE(locked);
    ASSERT_TRUE(ui.click("Автоматические обновления", draw));
    EXPECT_FALSE(on);
}

}  // namespace
}  // namespace zode::gui_layout
