#include "platform/fonts.hpp"

#include <imgui_freetype.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/assets.hpp"

namespace zode::platform {
namespace {

constexpr ImWchar kRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 Supplement
    0x0400, 0x052F,  // Cyrillic, Cyrillic Supplement
    0x2000, 0x206F,  // General Punctuation
    0x2116, 0x2116,  // №
    0x2190, 0x21FF,  // Arrows
    0x2212, 0x2212,  // − (minus sign)
    0,
};

bool has_prefix(const char* name, const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

void add_family(ImFontAtlas& atlas, std::span<const std::uint8_t> data, const char* name, std::span<const float> sizes,
                float factor, float skip = 0) {
    for (float points : sizes) {
        if (points == skip) continue;
        ImFontConfig config;
        // The bytes are static: the atlas must not free them.
        config.FontDataOwnedByAtlas = false;
        config.SizePixels = points * factor;
        config.GlyphRanges = kRanges;
        std::snprintf(config.Name, sizeof config.Name, "%s %g", name, static_cast<double>(points));
        atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data.data()), static_cast<int>(data.size()),
                                   config.SizePixels, &config);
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
