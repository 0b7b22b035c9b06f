#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/utf8.hpp"
#include "platform/fonts.hpp"
#include "support/build_paths.hpp"

namespace zode::platform {
namespace {

namespace fs = std::filesystem;

bool in_ranges(char32_t c) {
    for (const ImWchar* r = font_glyph_ranges(); r[0]; r += 2)
        if (c >= r[0] && c <= r[1]) return true;
    return false;
}

// The contents of the string and character literals of a C++ source, comments left out.
std::string literal_text(const std::string& source) {
    std::string out;
    std::size_t i = 0;
    const std::size_t n = source.size();
    while (i < n) {
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            if (i == std::string::npos) break;
        } else if (source.compare(i, 2, "/*") == 0) {
            i = source.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
        } else if (source.compare(i, 2, "R\"") == 0) {
            const std::size_t open = source.find('(', i + 2);
            const std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = source.find(close, open);
            out += source.substr(open + 1, end - open - 1);
            i = end + close.size();
        } else if (source[i] == '"' || source[i] == '\'') {
            const char quote = source[i++];
            while (i < n && source[i] != quote) {
                if (source[i] == '\\') ++i;
                out += source[i++];
            }
            ++i;
        } else {
            ++i;
        }
    }
    return out;
}

// Every character the program's texts and the preview's sample catalog can
// put on screen has a glyph in the interface fonts.
TEST(FontGlyphRanges, CoverTheProgramsTexts) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(ZODE_SOURCE_DIR) / "src")) {
        const auto ext = entry.path().extension();
        if (ext == ".cpp" || ext == ".hpp") files.push_back(entry.path());
    }
    files.push_back(fs::path(ZODE_SOURCE_DIR) / "assets" / "sample-catalog.json");
    ASSERT_GT(files.size(), 100u);
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string text = file.extension() == ".json" ? bytes.str() : literal_text(bytes.str());
        const auto characters = utf8_code_points(text);
        ASSERT_TRUE(characters) << file;
        for (char32_t c : *characters) {
            if (c < 0x80) continue;
            EXPECT_TRUE(in_ranges(c)) << file << ": U+" << std::hex << std::uppercase << unsigned(c);
        }
    }
}


// A change of the points-to-pixels factor builds the fonts again over the
// same atlas, after the window freed the pixels it had uploaded: every font
// still finds its glyphs, the atlas holds their pixels, and text that was
// not valid UTF-8 still shows a mark.
TEST(BuildFonts, RebuildAfterUploadKeepsEveryGlyph) {
    ImGui::CreateContext();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    for (float factor : {1.0f, 3.0f, 1.0f}) {
        SCOPED_TRACE(factor);
        ASSERT_TRUE(build_fonts(atlas, factor));
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
        ASSERT_NE(pixels, nullptr);
        for (const ImFont* font : atlas.Fonts) {
            SCOPED_TRACE(font->ConfigData->Name);
            for (ImWchar c : {ImWchar(u'Ж'), ImWchar(u'g'), ImWchar(u'…')}) {
                const ImFontGlyph* glyph = font->FindGlyphNoFallback(c);
                ASSERT_NE(glyph, nullptr) << unsigned(c);
                unsigned ink = 0;
                for (int y = int(glyph->V0 * float(height)); y < int(glyph->V1 * float(height)); ++y)
                    for (int x = int(glyph->U0 * float(width)); x < int(glyph->U1 * float(width)); ++x)
                        ink += pixels[y * width + x];
                EXPECT_GT(ink, 0u) << unsigned(c);
            }
            EXPECT_EQ(font->FindGlyph(0xFFFD)->Codepoint, '?');
        }
        atlas.ClearTexData();
    }
    ImGui::DestroyContext();
}

}  // namespace
}  // namespace zode::platform
