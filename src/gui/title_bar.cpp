#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>

#include "gui/screens.hpp"
#include "gui_layout/colour.hpp"
#include "gui_layout/elements.hpp"
#include "gui_layout/mod_icon.hpp"
#include "gui_layout/theme.hpp"
#include "gui_layout/widgets.hpp"
#include "platform/fonts.hpp"
#include "platform/window_chrome.hpp"

namespace zode::gui {

namespace {

using gui_layout::Colour;
using gui_layout::Palette;
using gui_layout::to_imu32;

constexpr float kIconLine = 1.3f;
constexpr const char* kSystemMenu = "system-menu";

struct Box {
    ImVec2 min;
    ImVec2 max;
};

Box centred_box(float cx, float cy, float width, float height) {
    return {ImVec2(cx - width / 2, cy - height / 2), ImVec2(cx + width / 2, cy + height / 2)};
}

// An invisible button over `box`, registered under `id`.
bool hit_area(const char* id, const Box& box) {
    ImGui::SetCursorScreenPos(box.min);
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(box.max.x - box.min.x, box.max.y - box.min.y));
    gui_layout::register_element(id, box.min, box.max);
    return clicked;
}

// A wrench crossed with a screwdriver in the 22-point box at `origin`; the
// handle's end is hollowed out in the window colour.
void draw_settings_icon(ImDrawList* draw, ImVec2 origin, Colour colour, Colour window) {
    constexpr float kSide = 22;
    auto at = [&](float x, float y) { return ImVec2(origin.x + x * kSide, origin.y + y * kSide); };
    const ImU32 c = to_imu32(colour);
    draw->AddLine(at(0.18f, 0.82f), at(0.68f, 0.32f), c, 3.2f);
    draw->AddCircleFilled(at(0.18f, 0.82f), 2.7f, c, 12);
    draw->AddCircleFilled(at(0.18f, 0.82f), 1.0f, to_imu32(window), 8);
    const ImVec2 head[] = {at(0.68f, 0.32f), at(0.63f, 0.17f), at(0.75f, 0.04f), at(0.75f, 0.22f), at(0.88f, 0.30f),
                           at(0.99f, 0.17f), at(0.95f, 0.37f), at(0.82f, 0.43f), at(0.68f, 0.32f)};
    draw->AddPolyline(head, static_cast<int>(std::size(head)), c, ImDrawFlags_Closed, 1.7f);
    draw->AddLine(at(0.18f, 0.18f), at(0.73f, 0.73f), c, 1.7f);
    draw->AddLine(at(0.06f, 0.06f), at(0.18f, 0.18f), c, 3.2f);
    draw->AddLine(at(0.67f, 0.67f), at(0.87f, 0.87f), c, 5.0f);
}

void draw_window_icon(ImDrawList* draw, int k, ImVec2 centre, bool maximised, Colour colour, const Palette& palette) {
    const float x0 = centre.x, y0 = centre.y;
    const ImU32 c = to_imu32(colour);
    switch (k) {
        case 0: draw->AddLine(ImVec2(x0 - 6, y0), ImVec2(x0 + 6, y0), c, kIconLine); break;
        case 1: {
            const ImVec2 a(x0 - 6, y0 - 5), b(x0 + 6, y0 + 5);
            if (maximised) {
                // Restore: a second window behind the first.
                draw->AddRect(ImVec2(a.x + 2, a.y - 2), ImVec2(b.x + 2, b.y - 2), c, 0, 0, kIconLine);
                draw->AddRectFilled(a, b, to_imu32(palette.raised));
            }
            draw->AddRect(a, b, c, 0, 0, kIconLine);
            break;
        }
        default:
            draw->AddLine(ImVec2(x0 - 6, y0 - 5), ImVec2(x0 + 6, y0 + 5), c, kIconLine);
            draw->AddLine(ImVec2(x0 - 6, y0 + 5), ImVec2(x0 + 6, y0 - 5), c, kIconLine);
            break;
    }
}

void close_window(ManagerApp& app, FrameContext& frame) {
    stop_video(app);
    frame.output.close = true;
}

void run_menu_command(ManagerApp& app, FrameContext& frame, platform::SystemCommand command) {
    switch (command) {
        case platform::SystemCommand::Restore:
        case platform::SystemCommand::Maximize: frame.output.toggle_maximise = true; break;
        case platform::SystemCommand::Move: frame.output.begin_keyboard_move = true; break;
        case platform::SystemCommand::Size: frame.output.begin_keyboard_resize = true; break;
        case platform::SystemCommand::Minimize: frame.output.minimise = true; break;
        case platform::SystemCommand::Close: close_window(app, frame); break;
    }
}

// The window menu, opened at the pointer by a secondary click on the drag area.
void show_system_menu(ManagerApp& app, FrameContext& frame) {
    if (!ImGui::BeginPopup(kSystemMenu)) return;
    std::optional<platform::SystemCommand> chosen;
    {
        gui_layout::ElementScope scope(kSystemMenu);
        for (const platform::SystemMenuItem& item :
             platform::system_menu_items(frame.input.maximised, frame.input.keyboard_move_resize)) {
            const std::string label(item.label);
            if (ImGui::MenuItem(label.c_str(), nullptr, false, item.enabled)) chosen = item.command;
            gui_layout::register_element(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), item.enabled);
        }
    }
    ImGui::EndPopup();
    if (chosen) run_menu_command(app, frame, *chosen);
}

void show_drag_area(ManagerApp& app, FrameContext& frame, const Box& box) {
    hit_area("title-drag", box);
    // One move per press: the shell's own pointer-following keeps the button
    // down, and a second start would begin the drag anew.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID moving = ImGui::GetID("title-drag");
    // Quick clicks pair up as on the system's own title bars: the third
    // starts a new double click, so a restore right after a maximise is
    // not taken for a triple click (the window moved, the pointer's place in
    // it may be the same).
    const int clicks = ImGui::GetMouseClickedCount(ImGuiMouseButton_Left);
    if (ImGui::IsItemHovered() && clicks >= 2 && clicks % 2 == 0) {
        frame.output.toggle_maximise = true;
    } else if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        if (!storage->GetBool(moving)) frame.output.begin_move = true;
        storage->SetBool(moving, true);
    }
    if (!ImGui::IsItemActive()) storage->SetBool(moving, false);
    if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        if (frame.input.native_system_menu) frame.output.system_menu = true;
        else ImGui::OpenPopup(kSystemMenu);
    }
    show_system_menu(app, frame);
}

}  // namespace

void show_title_bar(ManagerApp& app, FrameContext& frame) {
    const Palette& palette = gui_layout::current_palette();
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const float L = pos.x, T = pos.y, R = pos.x + size.x, B = pos.y + size.y;
    const float cy = (T + B) / 2;
    ImDrawList* draw = ImGui::GetWindowDrawList();

    const Box drag{ImVec2(L + 8, T + 3), ImVec2(R - 210, B - 3)};
    show_drag_area(app, frame, drag);
    app.chrome.caption = platform::scaled_pixel_rect(drag.min.x, drag.min.y, drag.max.x, drag.max.y,
                                                     frame.input.points_to_pixels);
    app.chrome.points_to_pixels = frame.input.points_to_pixels;
    app.chrome.fullscreen = frame.input.fullscreen;

    if (app.brand_texture != 0) {
        const Box icon = centred_box(L + 29, cy, 30, 30);
        gui_layout::paint_image_fit(draw, reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(app.brand_texture)),
                                    ImVec2(static_cast<float>(app.brand_texture_size.width),
                                           static_cast<float>(app.brand_texture_size.height)),
                                    icon.min, icon.max);
    }
    {
        constexpr float kTitleSize = 16;
        ImFont* font = platform::ui_font(kTitleSize);
        const float height = font->CalcTextSizeA(kTitleSize, FLT_MAX, 0, "TRV Zode").y;
        draw->AddText(font, kTitleSize, ImVec2(L + 54, cy - height / 2), to_imu32(palette.text), "TRV Zode");
    }

    {
        const Box box = centred_box(R - 174, cy, 36, 36);
        const bool on_settings = app.screen == Screen::Settings;
        if (hit_area("settings", box)) {
            stop_video(app);
            app.screen = on_settings ? Screen::Catalog : Screen::Settings;
        }
        const bool hovered = ImGui::IsItemHovered();
        gui_layout::item_tooltip(on_settings ? "Вернуться к модам" : "Настройки");
        // Drawn as the screen now is, so a click shows its result at once.
        const bool settings_shown = app.screen == Screen::Settings;
        if (hovered || settings_shown) draw->AddRectFilled(box.min, box.max, to_imu32(scaled(palette.info, 0.14f)), 7);
        draw_settings_icon(draw, ImVec2(box.min.x + 7, box.min.y + 7), settings_shown ? palette.info : palette.muted,
                           palette.window);
    }

    static constexpr const char* kIds[] = {"window-control0", "window-control1", "window-control2"};
    static constexpr const char* kTips[] = {"Свернуть", "Развернуть / восстановить", "Закрыть"};
    for (int k = 0; k < 3; ++k) {
        const float x0 = R - 111 + 43.0f * k;
        const Box box = centred_box(x0, cy, 40, 36);
        if (k == 1) {
            install_window_chrome(app.chrome, platform::scaled_pixel_rect(box.min.x, box.min.y, box.max.x, box.max.y,
                                                                          frame.input.points_to_pixels));
        }
        const bool clicked = hit_area(kIds[k], box);
        const bool hovered = ImGui::IsItemHovered();
        gui_layout::item_tooltip(kTips[k]);
        const Colour colour = k == 2 && hovered ? palette.danger : palette.muted;
        if (hovered) draw->AddRectFilled(box.min, box.max, to_imu32(scaled(colour, 0.13f)), 5);
        draw_window_icon(draw, k, ImVec2(x0, cy), frame.input.maximised, colour, palette);
        if (!clicked) continue;
        if (k == 0) frame.output.minimise = true;
        else if (k == 1) frame.output.toggle_maximise = true;
        else close_window(app, frame);
    }
}

}  // namespace zode::gui
