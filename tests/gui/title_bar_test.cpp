// The drawn title bar and resize areas, scripted without a graphics device:
// what each input asks of the window.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "gui/screens.hpp"
#include "gui_layout/elements.hpp"
#include "gui_layout/layout.hpp"
#include "gui_layout/theme.hpp"
#include "support/headless_ui.hpp"

namespace zode::gui {
namespace {

using gui_layout::find_element;
using platform::CursorWish;
using platform::FrameInput;
using platform::FrameOutput;
using platform::ResizeEdge;

// The title bar panel as the frame draws it, and the resize areas after it;
// every frame's output is kept.
class Bar {
public:
    explicit Bar(float factor = 1) : ui(ImVec2(1440, 900), factor) {
        auto channel = JobChannel::make();
        app.job_sender = channel.sender;
        app.job_receiver = std::move(channel.receiver);
        input.width = 1440;
        input.height = 900;
        input.points_to_pixels = factor;
    }

    void draw() {
        FrameOutput out;
        FrameContext frame{input, out};
        const gui_layout::Palette palette = gui_layout::apply_theme("dark", {});
        gui_layout::begin_panel("title-bar", ImVec2(0, 0), ImVec2(input.width, 48), palette.raised, ImVec2(0, 0));
        show_title_bar(app, frame);
        gui_layout::end_panel();
        show_resize_handles(app, frame);
        outputs.push_back(out);
    }
    test::HeadlessUi::Draw drawer() {
        return [this] { draw(); };
    }
    void frame() { ui.frame(drawer()); }
    bool click(std::string_view path) { return ui.click(path, drawer(), false); }
    ImVec2 centre(std::string_view path) {
        auto element = find_element(path);
        EXPECT_TRUE(element) << path;
        return element ? element->centre() : ImVec2();
    }
    // A secondary click at `at`, and a frame with the menu it opened.
    void open_menu(ImVec2 at) {
        frame();
        ui.move_mouse(at);
        frame();
        ImGui::GetIO().MouseDown[1] = true;
        frame();
        ImGui::GetIO().MouseDown[1] = false;
        frame();
        frame();
    }
    // How many frames since the last clear asked for it.
    template <class F>
    int count(F field) const {
        int n = 0;
        for (const auto& out : outputs) n += static_cast<bool>(field(out));
        return n;
    }

    test::HeadlessUi ui;
    ManagerApp app;
    FrameInput input;
    std::vector<FrameOutput> outputs;
};

void play_video(ManagerApp& app) {
    app.playing_video = "clip.mp4";
    app.video_player = PlayerHandle{};
    app.status = "Воспроизведение видео";
}

// Each window button asks for its command; close stops the video with it.
TEST(TitleBar, WindowButtonsAskTheWindow) {
    struct Case {
        const char* path;
        bool minimise, maximise, close;
    } cases[] = {
        {"window-control0", true, false, false},
        {"window-control1", false, true, false},
        {"window-control2", false, false, true},
    };
    for (const Case& c : cases) {
        Bar bar;
        play_video(bar.app);
        bar.frame();
        ASSERT_TRUE(bar.click(c.path)) << c.path;
        EXPECT_EQ(bar.count([](auto& o) { return o.minimise; }), c.minimise ? 1 : 0) << c.path;
        EXPECT_EQ(bar.count([](auto& o) { return o.toggle_maximise; }), c.maximise ? 1 : 0) << c.path;
        EXPECT_EQ(bar.count([](auto& o) { return o.close; }), c.close ? 1 : 0) << c.path;
        EXPECT_EQ(bar.app.playing_video.has_value(), !c.close) << c.path;
        EXPECT_EQ(bar.app.video_player.has_value(), !c.close) << c.path;
        EXPECT_EQ(bar.count([](auto& o) { return o.begin_move; }), 0) << c.path;
    }
}

// Where the texture was drawn: the bounds of its vertices.
std::optional<ImRect> texture_bounds(ImDrawData* data, ImTextureID texture) {
    std::optional<ImRect> bounds;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.TextureId != texture) continue;
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                const ImVec2 p = list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)])].pos;
                if (!bounds) bounds = ImRect(p, p);
                bounds->Add(p);
            }
        }
    }
    return bounds;
}

// The icon keeps its shape inside its 30 × 30 square around (29, 24).
TEST(TitleBar, TheIconIsFittedNotStretched) {
    struct Case {
        std::uint32_t width, height;
        ImRect drawn;
    } cases[] = {
        {512, 512, ImRect(14, 9, 44, 39)},
        {60, 30, ImRect(14, 16.5f, 44, 31.5f)},
        {10, 40, ImRect(25.25f, 9, 32.75f, 39)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width * 1000 + c.height);
        Bar bar;
        bar.app.brand_texture = 77;
        bar.app.brand_texture_size = {c.width, c.height};
        bar.frame();
        const auto drawn = texture_bounds(bar.ui.draw_data(), reinterpret_cast<ImTextureID>(std::uintptr_t{77}));
        ASSERT_TRUE(drawn);
        EXPECT_FLOAT_EQ(drawn->Min.x, c.drawn.Min.x);
        EXPECT_FLOAT_EQ(drawn->Min.y, c.drawn.Min.y);
        EXPECT_FLOAT_EQ(drawn->Max.x, c.drawn.Max.x);
        EXPECT_FLOAT_EQ(drawn->Max.y, c.drawn.Max.y);
    }
}

TEST(TitleBar, WindowButtonTooltips) {
    Bar bar;
    bar.frame();
    for (auto [path, tip] : {std::pair{"window-control0", "tooltip/Свернуть"},
                             {"window-control1", "tooltip/Развернуть / восстановить"},
                             {"window-control2", "tooltip/Закрыть"}}) {
        bar.ui.move_mouse(bar.centre(path));
        bar.frame();
        bar.frame();
        EXPECT_TRUE(find_element(tip)) << tip;
    }
}

// A press on the maximise button that is let go elsewhere changes nothing.
TEST(TitleBar, MaximiseReleasedOutsideDoesNothing) {
    Bar bar;
    bar.frame();
    bar.ui.move_mouse(bar.centre("window-control1"));
    bar.frame();
    bar.ui.set_mouse_down(true);
    bar.frame();
    bar.ui.move_mouse(ImVec2(700, 400));
    bar.frame();
    bar.ui.set_mouse_down(false);
    bar.frame();
    bar.frame();
    EXPECT_EQ(bar.count([](auto& o) { return o.toggle_maximise; }), 0);
}

// A drag on the title starts one window move, however long it goes on.
TEST(TitleBar, DragStartsOneMove) {
    Bar bar;
    bar.frame();
    const ImVec2 start = bar.centre("title-drag");
    bar.ui.move_mouse(start);
    bar.frame();
    bar.ui.set_mouse_down(true);
    bar.frame();
    EXPECT_EQ(bar.count([](auto& o) { return o.begin_move; }), 0);  // a press alone may be a double click
    for (int i = 1; i <= 5; ++i) {
        bar.ui.move_mouse(ImVec2(start.x + 20.0f * i, start.y + 5));
        bar.frame();
    }
    bar.ui.set_mouse_down(false);
    bar.frame();
    EXPECT_EQ(bar.count([](auto& o) { return o.begin_move; }), 1);
    EXPECT_EQ(bar.count([](auto& o) { return o.toggle_maximise; }), 0);

    // The next drag starts another.
    bar.outputs.clear();
    bar.ui.set_mouse_down(true);
    bar.frame();
    bar.ui.move_mouse(ImVec2(start.x, start.y));
    bar.frame();
    bar.ui.set_mouse_down(false);
    bar.frame();
    EXPECT_EQ(bar.count([](auto& o) { return o.begin_move; }), 1);
}

TEST(TitleBar, DoubleClickTogglesMaximised) {
    Bar bar;
    bar.frame();
    ASSERT_TRUE(bar.click("title-drag"));
    EXPECT_EQ(bar.count([](auto& o) { return o.toggle_maximise; }), 0);
    ASSERT_TRUE(bar.click("title-drag"));
    EXPECT_EQ(bar.count([](auto& o) { return o.toggle_maximise; }), 1);
    EXPECT_EQ(bar.count([](auto& o) { return o.begin_move; }), 0);

    // Right after, at the same place (where a maximised window's title
    // bar is under the pointer again): a third click starts a new double
    // click, and the fourth restores.
    ASSERT_TRUE(bar.click("title-drag"));
    EXPECT_EQ(bar.count([](auto& o) { return o.toggle_maximise; }), 1);
    ASSERT_TRUE(bar.click("title-drag"));
    EXPECT_EQ(bar.count([](auto& o) { return o.toggle_maximise; }), 2);
}

// A secondary click opens the window menu at the pointer; its entries follow
// the maximised state and whether the window manager has a keyboard move.
TEST(TitleBar, SecondaryClickOpensTheWindowMenu) {
    struct Case {
        bool maximised;
        bool keyboard;
        std::vector<std::pair<const char*, bool>> entries;  // label, enabled
        std::vector<const char*> absent;
    } cases[] = {
        {false, true,
         {{"Восстановить", false}, {"Переместить", true}, {"Размер", true}, {"Свернуть", true}, {"Развернуть", true},
          {"Закрыть", true}},
         {}},
        {true, true, {{"Восстановить", true}, {"Переместить", false}, {"Размер", false}, {"Развернуть", false}}, {}},
        {false, false, {{"Восстановить", false}, {"Свернуть", true}, {"Закрыть", true}}, {"Переместить", "Размер"}},
    };
    for (const Case& c : cases) {
        Bar bar;
        bar.input.maximised = c.maximised;
        bar.input.keyboard_move_resize = c.keyboard;
        const ImVec2 at(300, 20);
        bar.open_menu(at);
        for (auto [label, enabled] : c.entries) {
            auto entry = find_element(std::string("system-menu/") + label);
            ASSERT_TRUE(entry) << label;
            EXPECT_EQ(entry->enabled, enabled) << label;
            // At the pointer: the menu opens below and right of it.
            EXPECT_GE(entry->min.x, at.x - 1) << label;
            EXPECT_GE(entry->min.y, at.y - 1) << label;
        }
        for (const char* label : c.absent) EXPECT_FALSE(find_element(std::string("system-menu/") + label)) << label;
        EXPECT_EQ(bar.count([](auto& o) { return o.begin_move || o.toggle_maximise; }), 0);
    }
}

// Each menu entry asks for its command; "Закрыть" stops the video first.
TEST(TitleBar, WindowMenuCommands) {
    struct Case {
        const char* label;
        bool maximised;
        bool (*asked)(const FrameOutput&);
    } cases[] = {
        {"Восстановить", true, [](const FrameOutput& o) { return o.toggle_maximise; }},
        {"Развернуть", false, [](const FrameOutput& o) { return o.toggle_maximise; }},
        {"Свернуть", false, [](const FrameOutput& o) { return o.minimise; }},
        {"Переместить", false, [](const FrameOutput& o) { return o.begin_keyboard_move; }},
        {"Размер", false, [](const FrameOutput& o) { return o.begin_keyboard_resize; }},
        {"Закрыть", false, [](const FrameOutput& o) { return o.close; }},
    };
    for (const Case& c : cases) {
        Bar bar;
        play_video(bar.app);
        bar.input.maximised = c.maximised;
        bar.input.keyboard_move_resize = true;
        bar.open_menu(ImVec2(300, 20));
        bar.outputs.clear();
        ASSERT_TRUE(bar.click(std::string("system-menu/") + c.label)) << c.label;
        EXPECT_EQ(bar.count(c.asked), 1) << c.label;
        const bool closing = std::string_view(c.label) == "Закрыть";
        EXPECT_EQ(bar.app.playing_video.has_value(), !closing) << c.label;
        bar.frame();
        EXPECT_FALSE(find_element(std::string("system-menu/") + c.label)) << "the menu closes: " << c.label;
    }
}

TEST(TitleBar, SettingsButtonTogglesTheScreen) {
    Bar bar;
    play_video(bar.app);
    bar.frame();
    bar.ui.move_mouse(bar.centre("settings"));
    bar.frame();
    EXPECT_TRUE(find_element("tooltip/Настройки"));

    ASSERT_TRUE(bar.click("settings"));
    EXPECT_EQ(bar.app.screen, Screen::Settings);
    EXPECT_FALSE(bar.app.playing_video);
    bar.frame();
    EXPECT_TRUE(find_element("tooltip/Вернуться к модам"));

    ASSERT_TRUE(bar.click("settings"));
    EXPECT_EQ(bar.app.screen, Screen::Catalog);
    bar.frame();
    EXPECT_TRUE(find_element("tooltip/Настройки"));
    EXPECT_EQ(bar.count([](auto& o) { return o.begin_move || o.toggle_maximise || o.close; }), 0);
}

// The maximise icon: one outline, or (maximised) a second one behind it,
// shifted right and up.
TEST(TitleBar, MaximisedShowsTheRestoreIcon) {
    for (bool maximised : {false, true}) {
        Bar bar;
        bar.input.maximised = maximised;
        bar.frame();
        bar.frame();
        const auto button = find_element("window-control1");
        ASSERT_TRUE(button);
        const ImU32 muted = gui_layout::to_imu32(gui_layout::kDarkPalette.muted);
        const ImU32 raised = gui_layout::to_imu32(gui_layout::kDarkPalette.raised);
        float max_x = -1e9f, min_y = 1e9f;
        bool filled = false;
        for (const ImDrawList* list : std::span(bar.ui.draw_data()->CmdLists, bar.ui.draw_data()->CmdListsCount)) {
            for (const ImDrawVert& v : list->VtxBuffer) {
                if (v.pos.x < button->min.x || v.pos.x > button->max.x || v.pos.y < button->min.y ||
                    v.pos.y > button->max.y)
                    continue;
                if (v.col == muted) {
                    max_x = std::max(max_x, v.pos.x);
                    min_y = std::min(min_y, v.pos.y);
                }
                filled = filled || v.col == raised;
            }
        }
        const ImVec2 c = button->centre();
        EXPECT_NEAR(max_x, c.x + (maximised ? 8 : 6), 1.0) << maximised;
        EXPECT_NEAR(min_y, c.y - (maximised ? 7 : 5), 1.0) << maximised;
        EXPECT_EQ(filled, maximised);
    }
}

// The wrench's handle ends in a dot hollowed out in the window colour (the
// fill of panels), not the fill of floating windows.
TEST(TitleBar, TheWrenchHandleIsHollowedInTheWindowColour) {
    Bar bar;
    bar.frame();
    bar.frame();
    const auto button = find_element("settings");
    ASSERT_TRUE(button);
    const ImVec2 dot(button->min.x + 7 + 0.18f * 22, button->min.y + 7 + 0.82f * 22);
    const ImU32 window = gui_layout::to_imu32(gui_layout::kDarkPalette.window);
    const ImU32 panel = gui_layout::to_imu32(gui_layout::kDarkPalette.panel);
    bool hollow = false, panel_seen = false;
    for (const ImDrawList* list : std::span(bar.ui.draw_data()->CmdLists, bar.ui.draw_data()->CmdListsCount)) {
        for (const ImDrawVert& v : list->VtxBuffer) {
            if (std::abs(v.pos.x - dot.x) > 1.5f || std::abs(v.pos.y - dot.y) > 1.5f) continue;
            hollow = hollow || v.col == window;
            panel_seen = panel_seen || v.col == panel;
        }
    }
    EXPECT_TRUE(hollow);
    EXPECT_FALSE(panel_seen);
}

// The rectangle kept for the native layer is the drawn button in pixels.
TEST(TitleBar, MaximiseRectangleInPixels) {
    Bar bar(1.5f);
    bar.frame();
    // Centred on (1440 − 111 + 43, 24), 40 × 36 points.
    EXPECT_EQ(bar.app.chrome.maximize_button, (platform::PixelRect{2028, 9, 2088, 63}));
}

// The edges resize: the cursor over each area, a press starting a resize
// there and never a move of the title bar beneath; a maximised window has none.
TEST(ResizeHandles, AreasCursorsAndPresses) {
    struct Case {
        ImVec2 at;
        std::optional<ResizeEdge> edge;
        CursorWish cursor;
    } cases[] = {
        {{1, 1}, ResizeEdge::NorthWest, CursorWish::ResizeNwse},
        {{700, 1}, ResizeEdge::North, CursorWish::ResizeVertical},  // over the title bar
        {{1438, 2}, ResizeEdge::NorthEast, CursorWish::ResizeNesw},
        {{1438, 450}, ResizeEdge::East, CursorWish::ResizeHorizontal},
        {{1438, 898}, ResizeEdge::SouthEast, CursorWish::ResizeNwse},
        {{700, 898}, ResizeEdge::South, CursorWish::ResizeVertical},
        {{2, 898}, ResizeEdge::SouthWest, CursorWish::ResizeNesw},
        {{1, 450}, ResizeEdge::West, CursorWish::ResizeHorizontal},
        {{700, 20}, std::nullopt, CursorWish::Toolkit},  // the title bar itself
    };
    for (const Case& c : cases) {
        Bar bar;
        bar.frame();
        bar.ui.move_mouse(c.at);
        bar.frame();
        EXPECT_EQ(bar.outputs.back().cursor, c.cursor) << c.at.x << "," << c.at.y;
        bar.ui.set_mouse_down(true);
        bar.frame();
        bar.ui.move_mouse(ImVec2(c.at.x + 30, c.at.y + 30));
        bar.frame();
        bar.ui.set_mouse_down(false);
        bar.frame();
        EXPECT_EQ(bar.count([&](auto& o) { return o.begin_resize == c.edge && c.edge; }), c.edge ? 1 : 0)
            << c.at.x << "," << c.at.y;
        EXPECT_EQ(bar.count([](auto& o) { return o.begin_move; }), c.edge ? 0 : 1) << c.at.x << "," << c.at.y;
    }

    Bar maximised;
    maximised.input.maximised = true;
    maximised.frame();
    maximised.ui.move_mouse(ImVec2(700, 1));
    maximised.frame();
    EXPECT_EQ(maximised.outputs.back().cursor, CursorWish::Toolkit);
    EXPECT_FALSE(find_element("resize-n"));
}

}  // namespace
}  // namespace zode::gui
