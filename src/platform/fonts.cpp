#include "platform/fonts.hpp"

#include <imgui_freetype.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/assets.hpp"

namespace zode::platform {
namespace {

// What the interface can show: the letters of mod names and of its own
// texts, and the punctuation and symbols those texts use (a test holds the
// program's texts to these ranges). Every glyph is rasterised at every size,
// so the whole face would cost several times as much.
constexpr ImWchar kRanges[] = {
    0x0020, 0x007E,  // Basic Latin
    0x00A0, 0x00FF,  // Latin-1 Supplement: accented letters, « » · ×
    0x0400, 0x045F,  // Cyrillic: Russian and the other letters of its block's first half
    0x0490, 0x0491,  // Ґ ґ
    0x2013, 0x2014,  // – —
    0x2018, 0x201E,  // ‘ ’ ‚ “ ” „
    0x2022, 0x2022,  // •
    0x2026, 0x2026,  // …
    0x2039, 0x203A,  // ‹ ›
    0x2116, 0x2116,  // №
    0x2190, 0x2193,  // ← ↑ → ↓
    0x2212, 0x2212,  // − (minus sign)
    0xFFFD, 0xFFFD,  // the replacement character, shown for text that was not valid UTF-8
    0,
};

bool has_prefix(const char* name, const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

void add_family(ImFontAtlas& atlas, std::span<const std::uint8_t> data, const char* name, std::span<const float> sizes,
                float factor, float skip = 0) {
    for (float points : sizes) {
        if (points == skip) continue;
        ImFontConfig config;
        // An atlas copies font data it does not own: 760 KB of fresh memory
        // for each of the eighteen fonts, most of the atlas's cost. So it is
        // handed the static bytes as its own (no copy), and its record of
        // them is then marked as not its own, so that it never frees them.
        config.FontDataOwnedByAtlas = true;
        config.SizePixels = points * factor;
        config.GlyphRanges = kRanges;
        std::snprintf(config.Name, sizeof config.Name, "%s %g", name, static_cast<double>(points));
        atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data.data()), static_cast<int>(data.size()),
                                   config.SizePixels, &config);
        atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    }
}

}  // namespace

const ImWchar* font_glyph_ranges() { return kRanges; }

Status build_fonts(ImFontAtlas& atlas, float points_to_pixels) {
    const float factor = points_to_pixels > 0 ? points_to_pixels : 1.0f;
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = 0;
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    // The body size comes first: the first font is ImGui's default.
    add_family(atlas, embedded_sans_font(), kProportionalName, std::span(&kBodyTextSize, 1), factor);
    add_family(atlas, embedded_sans_font(), kProportionalName, kProportionalSizes, factor, kBodyTextSize);
    add_family(atlas, embedded_mono_font(), kMonospaceName, kMonospaceSizes, factor);
    if (!atlas.Build()) return fail("Не удалось подготовить шрифты интерфейса");
    for (ImFont* font : atlas.Fonts) font->Scale = 1.0f / factor;
    return {};
}

ImFont* ui_font(float points, FontFamily family) {
    const char* prefix = family == FontFamily::Monospace ? kMonospaceName : kProportionalName;
    ImFont* best = nullptr;
    float best_distance = 0;
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        if (!font->ConfigData || !has_prefix(font->ConfigData->Name, prefix)) continue;
        float distance = std::fabs(font->FontSize * font->Scale - points);
        if (!best || distance < best_distance) {
            best = font;
            best_distance = distance;
        }
    }
    return best ? best : ImGui::GetFont();
}

FontScope::FontScope(float points, FontFamily family) { ImGui::PushFont(ui_font(points, family)); }
FontScope::~FontScope() { ImGui::PopFont(); }

}  // namespace zode::platform
