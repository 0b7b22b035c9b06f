#pragma once

// The interface fonts: the embedded DejaVu Sans as "Verdalio" and DejaVu Sans
// Mono, one font per text size, rasterised by FreeType for the display's
// points-to-pixels factor.

#include <imgui.h>

#include "core/error.hpp"

namespace zode::platform {

enum class FontFamily { Proportional, Monospace };

// The text sizes (points) that have a font of their own.
inline constexpr float kProportionalSizes[] = {10.5f, 11, 11.5f, 12, 12.5f, 13, 14, 15, 16, 18, 20, 22, 24, 26};
inline constexpr float kMonospaceSizes[] = {11, 11.5f, 12, 13};
// The default font of every window.
inline constexpr float kBodyTextSize = 13;
inline constexpr const char* kProportionalName = "Verdalio";
inline constexpr const char* kMonospaceName = "DejaVu Sans Mono";

// Latin, Cyrillic and the punctuation and symbols of the program's texts
// (ImGui's zero-terminated pairs).
const ImWchar* font_glyph_ranges();

// Fills `atlas` anew: every size rasterised at points × factor pixels and
// scaled back so that layout stays in points; the body font is the default.
// The atlas pixels are built here (no graphics device needed); the caller
// uploads them.
Status build_fonts(ImFontAtlas& atlas, float points_to_pixels);

// The current context's font for a size: the nearest size built in that family.
ImFont* ui_font(float points, FontFamily family = FontFamily::Proportional);

// ImGui::PushFont for a scope.
class FontScope {
public:
    explicit FontScope(float points, FontFamily family = FontFamily::Proportional);
    ~FontScope();
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
};

}  // namespace zode::platform
