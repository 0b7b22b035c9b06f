/*
 * Picks dark or light from the preference and the system's report, records the choice in a
 * file-level dark flag, and installs a complete ImGui style built from the matching palette.
 * dark_mode, widget_colors and current_palette read that flag, so they reflect the latest
 * apply_theme call.
 */
#include "gui_layout/theme.hpp"

#include <imgui.h>

#include <algorithm>

#include "platform/fonts.hpp"

namespace zode::gui_layout {
namespace {

// Starts true, so readers before the first apply_theme get dark.
bool dark_flag = true;

void set(ImGuiStyle& style, ImGuiCol slot, Colour c) { style.Colors[slot] = to_imvec4(c); }

// ImGui's own visuals use a blue accent; the widgets it draws itself (frames,
// plain buttons, grabs, headers) take neutral shades of the palette instead.
void palette_colours(ImGuiStyle& style, const Palette& p) {
    set(style, ImGuiCol_Text, p.text);
    set(style, ImGuiCol_TextDisabled, p.muted);
    set(style, ImGuiCol_WindowBg, p.panel);
    set(style, ImGuiCol_PopupBg, p.panel);
    set(style, ImGuiCol_Border, p.border);
    set(style, ImGuiCol_FrameBg, mix(p.window, p.border, 0.35f));
    set(style, ImGuiCol_FrameBgHovered, mix(p.window, p.border, 0.6f));
    set(style, ImGuiCol_FrameBgActive, mix(p.window, p.border, 0.8f));
    set(style, ImGuiCol_Button, mix(p.panel, p.border, 0.5f));
    set(style, ImGuiCol_ButtonHovered, p.border);
    set(style, ImGuiCol_ButtonActive, mix(p.border, p.text, 0.15f));
    set(style, ImGuiCol_CheckMark, p.info);
    set(style, ImGuiCol_SliderGrab, p.info);
    set(style, ImGuiCol_SliderGrabActive, mix(p.info, p.text, 0.2f));
    // One selection shade is shared by headers and selected text; hover and active use stronger
    // scalings of the same colour.
    const Colour selection = scaled(p.info, 0.25f);
    set(style, ImGuiCol_Header, selection);
    set(style, ImGuiCol_HeaderHovered, scaled(p.info, 0.35f));
    set(style, ImGuiCol_HeaderActive, scaled(p.info, 0.45f));
    set(style, ImGuiCol_TextSelectedBg, selection);
    set(style, ImGuiCol_NavHighlight, p.info);
    set(style, ImGuiCol_Separator, p.border);
    set(style, ImGuiCol_SeparatorHovered, p.info);
    set(style, ImGuiCol_SeparatorActive, p.info);
    set(style, ImGuiCol_ScrollbarBg, mix(p.window, p.border, 0.2f));
    set(style, ImGuiCol_ScrollbarGrab, mix(p.window, p.border, 0.9f));
    set(style, ImGuiCol_ScrollbarGrabHovered, mix(p.border, p.info, 0.4f));
    set(style, ImGuiCol_ScrollbarGrabActive, p.info);
    set(style, ImGuiCol_ResizeGrip, Colour{0, 0, 0, 0});
    set(style, ImGuiCol_ResizeGripHovered, Colour{0, 0, 0, 0});
    set(style, ImGuiCol_ResizeGripActive, Colour{0, 0, 0, 0});
    set(style, ImGuiCol_ModalWindowDimBg, Colour{0, 0, 0, 100});
}

}  // namespace

bool theme_is_dark(std::string_view preference, const SystemThemeSource& system) {
    if (preference == "dark") return true;
    if (preference == "light") return false;
    // An empty source counts as Unknown. Unknown and Dark both give dark; only Light gives light.
    const SystemTheme reported = system ? system() : SystemTheme::Unknown;
    return reported != SystemTheme::Light;
}

Palette apply_theme(std::string_view preference, const SystemThemeSource& system) {
    dark_flag = theme_is_dark(preference, system);
    const Palette& palette = dark_flag ? kDarkPalette : kLightPalette;

    // Starting from a fresh default style means each apply_theme replaces the whole context style,
    // dropping any earlier edits to it.
    ImGuiStyle style;
    if (dark_flag) ImGui::StyleColorsDark(&style);
    else ImGui::StyleColorsLight(&style);
    palette_colours(style, palette);
    // The frame padding below takes y = max(8, (34 − body size) / 2). A body size of 14 gives 10,
    // so 14 + 2 × 10 = 34.
    style.ItemSpacing = ImVec2(8, 8);
    // Button padding 12 × 8; frames grow to the 34-point minimum height of
    // interactive widgets at the body size.
    style.FramePadding = ImVec2(12, std::max(8.0f, (34.0f - platform::kBodyTextSize) / 2));
    // Only the horizontal inner spacing changes; the vertical one keeps the default.
    style.ItemInnerSpacing = ImVec2(10, style.ItemInnerSpacing.y);
    style.ScrollbarSize = 8;
    style.WindowBorderSize = 1;
    ImGui::GetStyle() = style;
    return palette;
}

bool dark_mode() { return dark_flag; }

const WidgetColors& widget_colors() { return dark_flag ? kDarkWidgetColors : kLightWidgetColors; }

const Palette& current_palette() { return dark_flag ? kDarkPalette : kLightPalette; }

}  // namespace zode::gui_layout
