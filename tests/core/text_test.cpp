#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <string>
#include <vector>

#include "core/text.hpp"

namespace zode::text {
namespace {

// The program carries no ICU locale or converter data: each case holds only
// with the mappings built into ICU's common library.
TEST(UnicodeLower, LowersEveryScriptByTheRootRules) {
    struct Case {
        const char* what;
        std::string text, lower;
    };
    const std::vector<Case> cases = {
        {"Cyrillic with Ё", "ЁЛКА Мир Танков", "ёлка мир танков"},
        {"Ukrainian and Serbian letters", "ЇЖАК ЂАК", "їжак ђак"},
        // A capital sigma ends a word as final sigma, inside it as medial sigma.
        {"Greek final sigma", "ΟΔΟΣ ΣΟΦΙΑ", "οδος σοφια"},
        // Root rules: dotted capital I keeps its dot as a combining mark, plain I is plain i.
        {"Turkish dotted capital I", "İSTANBUL IRMAK", "i\u0307stanbul irmak"},
        {"German capital sharp s", "STRAẞE", "straße"},
        {"Armenian", "ԲԱՐԵՎ ՁԵԶ", "բարեվ ձեզ"},
        {"Georgian Mtavruli", "ᲡᲐᲥᲐᲠᲗᲕᲔᲚᲝ", "საქართველო"},
        {"Deseret, outside the first plane", "\U00010400\U00010401", "\U00010428\U00010429"},
        {"ASCII alone", "Marivento-ZODE", "marivento-zode"},
    };
    for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.text), c.lower) << c.what;
}

TEST(UnicodeLower, TheUsersLocaleChangesNothing) {
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    // Turkish rules would make "I" a dotless "ı".
    EXPECT_EQ(unicode_lower("IRMAK Ё"), "irmak ё");
    icu::Locale::setDefault(before, status);
}

TEST(Utf16Lossy, DecodesEveryPlaneAndReplacesLoneSurrogates) {
    struct Case {
        const char* what;
        std::u16string units;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {"Cyrillic", u"Мир танков", "Мир танков"},
        {"Greek and Armenian", u"Σοφία Բարև", "Σοφία Բարև"},
        {"a pair outside the first plane", u"\U0001F600", "\U0001F600"},
        {"a lone high surrogate", std::u16string{u'я', char16_t{0xD83D}, u'!'}, "я\uFFFD!"},
        {"a lone low surrogate at the end", std::u16string{u'ß', char16_t{0xDE00}}, "ß\uFFFD"},
    };
    for (const auto& c : cases) {
        std::string bytes;
        for (char16_t unit : c.units) {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
        EXPECT_EQ(utf16le_lossy(bytes), c.utf8) << c.what;
        EXPECT_EQ(utf16le_lossy(bytes + 'x'), c.utf8) << c.what << ", an odd byte after it";
    }
}

}  // namespace
}  // namespace zode::text
