#include "platform/fonts.hpp"

#include <imgui_freetype.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "platform/assets.hpp"
#include "platform/picture_memory.hpp"

namespace zode::platform {
namespace {

// What the interface can show: the letters of mod names and of its own
// texts, and the punctuation and symbols those texts use (a test holds the
// program's texts to these ranges). Every glyph is rasterised at every size,
// so the whole face would cost several times as much. Each font also keeps an
// index up to its highest code point: the replacement character U+FFFD would
// make that 384 KB of fresh memory a font, so text that was not valid UTF-8
// shows ImGui's fallback "?" instead.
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
    0,
};

// ImGui rasterises into 256 KB pieces of its own heap (some 13 MB at factor
// 3) beside the atlas itself. Faulted in 4 KiB at a time, that fresh memory
// costs several times the rasterising; so while the fonts build, ImGui's
// large blocks come from regions on large pages, faulted in by one call. A
// region goes back once every block in it is freed. ImGui's memory is the
// main thread's, like every ImGui call.
namespace build_memory {

constexpr std::size_t kLargeBlock = std::size_t{64} << 10;
constexpr std::size_t kRegionBytes = std::size_t{4} << 20;

struct Region {
    unsigned char* base = nullptr;
    std::size_t size = 0, used = 0, live = 0;
};

std::vector<Region> regions;
bool building = false;

void* take(std::size_t bytes) {
    bytes = (bytes + 63) / 64 * 64;
    // A region whose blocks were all freed is written afresh.
    if (!regions.empty() && regions.back().live == 0) regions.back().used = 0;
    if (regions.empty() || regions.back().size - regions.back().used < bytes) {
        const std::size_t size = std::max(bytes, kRegionBytes);
        void* base = map_picture_memory(size);
        if (!base) return nullptr;
        regions.push_back({static_cast<unsigned char*>(base), size, 0, 0});
    }
    Region& region = regions.back();
    void* block = region.base + region.used;
    region.used += bytes;
    ++region.live;
    return block;
}

void release_if_unused(std::size_t index) {
    Region& region = regions[index];
    if (region.live > 0 || (building && index + 1 == regions.size())) return;
    release_picture_memory(region.base, region.size);
    regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(index));
}

void* allocate(std::size_t bytes, void*) {
    if (building && bytes >= kLargeBlock)
        if (void* block = take(bytes)) return block;
    return std::malloc(bytes);
}

// Blocks from before this allocator was set are the default allocator's,
// malloc's, as are all that lie in no region.
void free_block(void* block, void*) {
    auto* at = static_cast<unsigned char*>(block);
    for (std::size_t i = 0; i < regions.size(); ++i) {
        if (at >= regions[i].base && at < regions[i].base + regions[i].size) {
            --regions[i].live;
            release_if_unused(i);
            return;
        }
    }
    std::free(block);
}

struct Building {
    Building() {
        ImGui::SetAllocatorFunctions(allocate, free_block);
        building = true;
    }
    ~Building() {
        building = false;
        if (!regions.empty()) release_if_unused(regions.size() - 1);
    }
};

}  // namespace build_memory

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
    build_memory::Building building;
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
