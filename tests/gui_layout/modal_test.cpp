/*
 * Drives begin_modal/end_modal pairs through a headless UI and checks which dialog lies on top,
 * what asks to close (a click outside, the cross, Escape), the width rule of modal_width and the
 * centring of the frame. end_modal only reports asks_to_close. The caller decides whether to clear
 * its open flag, so a refusal leaves the dialog on screen. Each scenario draws a few frames before
 * any input so the dialogs have settled.
 */
#include <gtest/gtest.h>

#include "gui_layout/elements.hpp"
#include "gui_layout/modal.hpp"
#include "gui_layout/theme.hpp"
#include "gui_layout/widgets.hpp"
#include "support/headless_ui.hpp"

namespace zode::gui_layout {
namespace {

using test::HeadlessUi;

// Two root dialogs as a screen draws them: each open while its flag is set;
// the caller closes one on a request only when it agrees.
struct TwoDialogs {
    // Both start open. The second is drawn after the first, so it is the topmost one.
    bool first_open = true, second_open = true;
    bool second_refuses = false;
    int first_asks = 0, second_asks = 0, first_button_clicks = 0;

    void draw() {
        apply_theme("dark", {});
        if (first_open) {
            begin_modal({.id = "first", .title = "Первый", .width = 600});
            ImGui::Dummy(ImVec2(1, 40));
            // Far left, outside the smaller second dialog.
            const WidgetColors& c = widget_colors();
            // The last argument enables the chip, so any missing click below comes from the
            // stacking and not from a disabled widget.
            if (chip_button("Слева", 60, 32, c.panel, c.text, c.border, true).clicked) ++first_button_clicks;
            if (end_modal().asks_to_close) {
                ++first_asks;
                first_open = false;
            }
        }
        if (second_open) {
            begin_modal({.id = "second", .title = "Второй", .width = 260});
            ImGui::TextUnformatted("Текст");
            if (end_modal().asks_to_close) {
                ++second_asks;
                // When the caller refuses, the dialog stays open and end_modal may ask again on a
                // later frame.
                if (!second_refuses) second_open = false;
            }
        }
    }
};

// Three frames give the dialogs time to take their final size and place before a click or key is
// sent.
void settle(HeadlessUi& ui, TwoDialogs& dialogs) {
    for (int i = 0; i < 3; ++i) ui.frame([&] { dialogs.draw(); });
}

TEST(Modal, TheLaterDialogLiesOnTopAndTakesTheClicks) {
    HeadlessUi ui;
    TwoDialogs dialogs;
    settle(ui, dialogs);
    // The first dialog's chip is under the second one's backdrop.
    ASSERT_TRUE(ui.click("first/Слева", [&] { dialogs.draw(); }, false));
    EXPECT_EQ(dialogs.first_button_clicks, 0);
    EXPECT_EQ(dialogs.first_asks, 0);
    EXPECT_EQ(dialogs.second_asks, 1);
    EXPECT_FALSE(dialogs.second_open);
    // Now the first one is on top and its chip answers.
    settle(ui, dialogs);
    ASSERT_TRUE(ui.click("first/Слева", [&] { dialogs.draw(); }, false));
    EXPECT_EQ(dialogs.first_button_clicks, 1);
    EXPECT_TRUE(dialogs.first_open);
}

TEST(Modal, EscapeAsksOnlyTheTopmostAndARefusalKeepsIt) {
    HeadlessUi ui;
    TwoDialogs dialogs;
    dialogs.second_refuses = true;
    settle(ui, dialogs);
    // Only the second, topmost dialog is asked. It refuses, so it stays and still shields the
    // first.
    ui.press_key(ImGuiKey_Escape, [&] { dialogs.draw(); }, false);
    EXPECT_EQ(dialogs.second_asks, 1);
    EXPECT_EQ(dialogs.first_asks, 0);
    EXPECT_TRUE(dialogs.second_open);  // the caller said no

    dialogs.second_refuses = false;
    // The same key now closes the second one, and the first is still not asked in that frame.
    ui.press_key(ImGuiKey_Escape, [&] { dialogs.draw(); }, false);
    EXPECT_EQ(dialogs.second_asks, 2);
    EXPECT_FALSE(dialogs.second_open);
    EXPECT_EQ(dialogs.first_asks, 0);

    settle(ui, dialogs);
    // After settling, the first dialog is the topmost and Escape reaches it.
    ui.press_key(ImGuiKey_Escape, [&] { dialogs.draw(); }, false);
    EXPECT_EQ(dialogs.first_asks, 1);
    EXPECT_FALSE(dialogs.first_open);
}

TEST(Modal, TheBackdropAndTheCrossAsk) {
    HeadlessUi ui;
    struct Case {
        const char* what;
        const char* path;
        bool close_enabled;
        int asks;
    } cases[] = {
        {"the backdrop", "second/backdrop", true, 1},
        {"the cross", "second/close", true, 1},
        {"a disabled cross", "second/close", false, 0},
    };
    // Each case draws a lone "second" dialog and counts the requests end_modal reports. A disabled
    // cross must report none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int asks = 0;
        auto draw = [&] {
            apply_theme("light", {});
            begin_modal({.id = "second", .title = "Второй", .width = 300, .close_enabled = c.close_enabled});
            ImGui::TextUnformatted("Текст");
            if (end_modal().asks_to_close) ++asks;
        };
        for (int i = 0; i < 3; ++i) ui.frame(draw);
        if (std::string_view(c.path).ends_with("backdrop")) {
            // A point of the backdrop beside the dialog.
            ui.move_mouse(ImVec2(20, 20));
            ui.frame(draw);
            // Press and release come in separate frames, as a real click does, so the backdrop
            // sees both halves.
            ui.set_mouse_down(true);
            ui.frame(draw);
            ui.set_mouse_down(false);
            ui.frame(draw);
        } else {
            ASSERT_TRUE(ui.click(c.path, draw, false));
        }
        EXPECT_EQ(asks, c.asks);
    }
}

TEST(Modal, WidthFollowsTheWindowWithinItsBounds) {
    struct Case {
        float window, upper, width;
    } cases[] = {{300, 540, 260}, {2000, 540, 540}, {2000, 520, 520}, {600, 640, 528}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(modal_width(c.window, c.upper), c.width);
}

// The dialog is as wide as its content plus the 18-point margins, centred.
TEST(Modal, FrameIsCentredAtItsWidth) {
    HeadlessUi ui(ImVec2(1000, 700));
    ImVec2 pos, size;
    auto draw = [&] {
        apply_theme("dark", {});
        begin_modal({.id = "workshop-updates", .title = "Доступные обновления", .width = 400});
        ImGui::TextUnformatted("Текст");
        pos = ImGui::GetWindowPos();
        size = ImGui::GetWindowSize();
        end_modal();
    };
    for (int i = 0; i < 3; ++i) ui.frame(draw);
    // 400 of content plus 18 on each side gives 436.
    EXPECT_FLOAT_EQ(size.x, 436);
    // The window is 1000×700, so the frame's centre must fall at (500, 350).
    EXPECT_NEAR(pos.x + size.x / 2, 500, 0.5f);
    EXPECT_NEAR(pos.y + size.y / 2, 350, 0.5f);
    const auto close = find_element("workshop-updates/close");
    ASSERT_TRUE(close);
    // The 32-wide cross ends where the 400-point content ends, 18 in from the frame's left edge.
    EXPECT_FLOAT_EQ(close->max.x, pos.x + 18 + 400);
    EXPECT_FLOAT_EQ(close->max.x - close->min.x, 32);
}

}  // namespace
}  // namespace zode::gui_layout
