// Builds the interface fonts at several points-to-pixels factors and prints
// the time it takes and the size of the atlas texture it makes.

#include <imgui.h>

#include <chrono>
#include <cstdio>

#include "platform/fonts.hpp"

int main() {
    ImGui::CreateContext();
    for (float factor : {1.0f, 1.25f, 1.5f, 2.0f, 3.0f}) {
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        const auto start = std::chrono::steady_clock::now();
        auto built = zode::platform::build_fonts(atlas, factor);
        const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!built) {
            std::printf("factor %.2f: %s\n", double(factor), built.error().full_text().c_str());
            continue;
        }
        int glyphs = 0;
        for (const ImFont* font : atlas.Fonts) glyphs += font->Glyphs.Size;
        std::printf("factor %.2f: %d fonts, %d glyphs, atlas %d x %d, %.1f ms\n", double(factor), atlas.Fonts.Size,
                    glyphs, atlas.TexWidth, atlas.TexHeight, ms);
    }
    ImGui::DestroyContext();
}
