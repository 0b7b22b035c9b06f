#include <gtest/gtest.h>

#include "core/utf8.hpp"
#include "gui_layout/layout.hpp"
#include "gui_layout/theme.hpp"
#include "platform/fonts.hpp"
#include "platform/frame_wishes.hpp"
#include "support/headless_ui.hpp"

namespace zode::gui_layout {
namespace {

using test::HeadlessUi;

float measure(std::string_view text, float size = 13) {
    return platform::ui_font(size)->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

std::vector<std::string> wrap(std::string_view text, float width, std::size_t max_lines = 0) {
    return wrap_text_lines(text, platform::ui_font(13), 13, width, max_lines);
}

void expect_lines_fit(const std::vector<std::string>& lines, float width) {
    for (const auto& line : lines) {
        EXPECT_FALSE(utf8_fault(line)) << line;
        EXPECT_LE(measure(line), width) << line;
    }
}

TEST(WrapTextLines, BreaksAtSpacesAndKeepsAnExactFit) {
    HeadlessUi ui;
    const std::string text = "Доступные обновления модов";
    EXPECT_EQ(wrap(text, measure(text)), std::vector<std::string>{text});
    const auto lines = wrap(text, measure(text) - 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"Доступные обновления", "модов"}));
    EXPECT_EQ(wrap("первая\r\nвторая\n\nчетвёртая", 1000),
              (std::vector<std::string>{"первая", "вторая", "", "четвёртая"}));
}

// A word wider than the line is cut between characters, never inside one.
TEST(WrapTextLines, CutsAnOverWideWordOnCharacterBoundaries) {
    HeadlessUi ui;
    const std::string word = "Достопримечательность";
    const float width = measure("Достоп");
    const auto pieces = wrap(word, width);
    expect_lines_fit(pieces, width);
    ASSERT_GE(pieces.size(), 3u);
    std::string joined;
    for (const auto& piece : pieces) joined += piece;
    EXPECT_EQ(joined, word);
    // Words around it keep their own lines.
    const auto lines = wrap("А " + word, width);
    EXPECT_EQ(lines.front(), "А");
    EXPECT_EQ(lines.size(), pieces.size() + 1);
    // A line too narrow for even one letter still holds one.
    const auto narrow = wrap("Жук", 1);
    EXPECT_EQ(narrow, (std::vector<std::string>{"Ж", "у", "к"}));
}

// Past the line limit the last kept line ends in "…" and still fits.
TEST(WrapTextLines, CutsTheLastLineWithAnEllipsis) {
    HeadlessUi ui;
    const std::string text = "Панель быстрого доступа к коллекциям, настройкам и истории боёв";
    const float width = measure("Панель быстрого доступа");
    const std::size_t all = wrap(text, width).size();
    ASSERT_GE(all, 3u);
    struct Case {
        std::size_t max_lines;
        std::size_t expected_lines;
        bool cut;
    } cases[] = {{1, 1, true}, {all - 1, all - 1, true}, {all, all, false}, {0, all, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max_lines);
        const auto lines = wrap(text, width, c.max_lines);
        ASSERT_EQ(lines.size(), c.expected_lines);
        expect_lines_fit(lines, width);
        EXPECT_EQ(lines.back().ends_with("…"), c.cut) << lines.back();
    }
    // An exact fit needs no cut; one character more does.
    const std::string line = "Мир танков";
    EXPECT_EQ(wrap(line, measure(line), 1), std::vector<std::string>{line});
    const auto cut = wrap(line + "!", measure(line), 1);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_TRUE(cut[0].ends_with("…"));
    EXPECT_LE(measure(cut[0]), measure(line));
    EXPECT_FALSE(utf8_fault(cut[0]));
}

// Every character of the window's fixed texts has a glyph of its own in every
// font, not ImGui's fallback.
TEST(Fonts, HoldEveryCharacterOfTheFixedTexts) {
    HeadlessUi ui;
    std::u32string characters = U"«»·×—–•…‹›−№←→↑↓ЁёЇїІіЄєҐґ";
    for (char32_t c = U'А'; c <= U'я'; ++c) characters += c;
    for (char32_t c = U' '; c <= U'~'; ++c) characters += c;
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ASSERT_EQ(atlas.Fonts.Size, int(std::size(platform::kProportionalSizes) + std::size(platform::kMonospaceSizes)));
    for (const ImFont* font : atlas.Fonts) {
        SCOPED_TRACE(font->ConfigData->Name);
        for (char32_t c : characters)
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << std::hex << unsigned(c);
    }
}

// At two pixels per point the glyphs are rasterised twice as large but lay
// out at the same size in points; a rebuild replaces the fonts.
TEST(Fonts, FollowThePointsToPixelsFactor) {
    HeadlessUi ui;
    const float width_1x = measure("Установить");
    ASSERT_TRUE(platform::build_fonts(*ImGui::GetIO().Fonts, 2));
    ImFont* body = platform::ui_font(13);
    EXPECT_FLOAT_EQ(body->FontSize, 26);
    EXPECT_NEAR(measure("Установить"), width_1x, 1.5f);
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size,
              int(std::size(platform::kProportionalSizes) + std::size(platform::kMonospaceSizes)));
    EXPECT_FLOAT_EQ(platform::ui_font(12.5f)->FontSize, 25);
    EXPECT_FLOAT_EQ(platform::ui_font(11.5f, platform::FontFamily::Monospace)->FontSize, 23);
    EXPECT_NE(std::string_view(platform::ui_font(11.5f, platform::FontFamily::Monospace)->ConfigData->Name)
                  .find(platform::kMonospaceName),
              std::string_view::npos);
}

// The area takes its content's height from the frame before, up to its
// limit, and asks for the frame that applies a change.
TEST(AutoHeightChild, GrowsToItsContentUpToItsLimit) {
    HeadlessUi ui;
    int lines = 3;
    float max_height = 1000;
    ImVec2 size;
    auto draw = [&] {
        apply_theme("dark", {});
        begin_auto_height_child("body", max_height);
        for (int i = 0; i < lines; ++i) ImGui::Dummy(ImVec2(100, 20));
        end_auto_height_child();
        size = ImGui::GetItemRectSize();
    };
    platform::take_repaint_wish();
    ui.window_frame(draw);
    EXPECT_EQ(platform::take_repaint_wish(), 0.0);
    ui.window_frame(draw);
    EXPECT_FLOAT_EQ(size.y, 3 * 20 + 2 * 8);
    EXPECT_FALSE(platform::take_repaint_wish());
    lines = 30;
    max_height = 200;
    ui.window_frame(draw);
    ui.window_frame(draw);
    EXPECT_FLOAT_EQ(size.y, 200);
}

TEST(Spinner, AsksForFramesWhileShown) {
    HeadlessUi ui;
    bool shown = true;
    auto draw = [&] {
        apply_theme("dark", {});
        if (shown) spinner(24, kDarkPalette.info);
    };
    platform::take_repaint_wish();
    ui.window_frame(draw);
    auto wish = platform::take_repaint_wish();
    ASSERT_TRUE(wish);
    EXPECT_LE(*wish, 0.1);
    shown = false;
    ui.window_frame(draw);
    EXPECT_FALSE(platform::take_repaint_wish());
}

// A panel covers its rectangle and lays its content out inside the margin;
// a dialog drawn afterwards lies above it.
TEST(Panel, CoversItsRectangleInsideItsMargin) {
    HeadlessUi ui(ImVec2(1000, 700));
    ImVec2 content_start, available;
    auto draw = [&] {
        apply_theme("dark", {});
        begin_panel("actions", ImVec2(0, 624), ImVec2(1000, 700), kDarkPalette.panel, ImVec2(24, 15));
        content_start = ImGui::GetCursorScreenPos();
        available = ImGui::GetContentRegionAvail();
        end_panel();
    };
    ui.frame(draw);
    EXPECT_EQ(content_start.x, 24);
    EXPECT_EQ(content_start.y, 624 + 15);
    EXPECT_EQ(available.x, 1000 - 48);
    EXPECT_EQ(available.y, 76 - 30);
}

}  // namespace
}  // namespace zode::gui_layout
