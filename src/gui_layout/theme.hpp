#pragma once

// The palette of the window and the style ImGui draws with, chosen every frame
// from the theme preference ("dark", "light", otherwise the system's theme).

#include <functional>
#include <string_view>

#include "gui_layout/colour.hpp"

namespace zode::gui_layout {

struct Palette {
    Colour window;  // central panel
    Colour panel;   // dialogs, footer
    Colour raised;  // title bar
    Colour text;
    Colour muted;
    Colour border;
    Colour accent;
    Colour info;
    Colour danger;

    friend bool operator==(const Palette&, const Palette&) = default;
};

inline constexpr Palette kDarkPalette{
    .window = {23, 24, 28, 255},    .panel = {31, 33, 38, 255},    .raised = {32, 28, 41, 255},
    .text = {230, 231, 236, 255},   .muted = {158, 165, 178, 255}, .border = {57, 58, 67, 255},
    .accent = {193, 163, 106, 255}, .info = {125, 163, 183, 255},  .danger = {175, 100, 115, 255},
};
inline constexpr Palette kLightPalette{
    .window = {237, 238, 241, 255}, .panel = {250, 251, 253, 255}, .raised = {226, 228, 233, 255},
    .text = {36, 39, 47, 255},      .muted = {107, 116, 129, 255}, .border = {209, 213, 221, 255},
    .accent = {166, 126, 56, 255},  .info = {62, 113, 144, 255},   .danger = {133, 61, 77, 255},
};

// The colours the styled widgets paint with; they follow the dark flag that
// apply_theme sets, never the palette.
struct WidgetColors {
    Colour panel;
    Colour text;
    Colour muted;
    Colour border;
    Colour accent;
    Colour danger;

    friend bool operator==(const WidgetColors&, const WidgetColors&) = default;
};

inline constexpr WidgetColors kDarkWidgetColors{
    .panel = {31, 33, 38, 255},   .text = {230, 231, 236, 255},   .muted = {158, 165, 178, 255},
    .border = {65, 69, 80, 255},  .accent = {193, 163, 106, 255}, .danger = {190, 105, 119, 255},
};
inline constexpr WidgetColors kLightWidgetColors{
    .panel = {250, 251, 253, 255}, .text = {36, 39, 47, 255},     .muted = {107, 116, 129, 255},
    .border = {200, 205, 216, 255}, .accent = {166, 126, 56, 255}, .danger = {150, 63, 80, 255},
};

// What the operating system reports; the portal reader supplies it.
enum class SystemTheme { Unknown, Light, Dark };
// Asked only when the preference is neither "dark" nor "light"; an empty
// function is a system that reports nothing.
using SystemThemeSource = std::function<SystemTheme()>;

// "dark" and "light" byte for byte; anything else follows the system, and a
// system that reports nothing gives dark.
bool theme_is_dark(std::string_view preference, const SystemThemeSource& system);

// Chooses the palette, sets the dark flag and installs the matching ImGui
// style in the current context. The caller keeps the palette.
Palette apply_theme(std::string_view preference, const SystemThemeSource& system);

// The dark flag as apply_theme last set it (dark before the first call).
bool dark_mode();
const WidgetColors& widget_colors();
// The palette apply_theme last chose (dark before the first call).
const Palette& current_palette();

}  // namespace zode::gui_layout
