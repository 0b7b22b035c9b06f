#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/names.hpp"

namespace zode::platform {
namespace {

// Names from a Wine prefix compare by full case folding, which ICU's common
// library holds without its data archive.
TEST(FoldCase, FoldsEveryScriptAsWindowsComparesNames) {
    struct Case {
        const char* what;
        std::string name, folded;
    };
    const std::vector<Case> cases = {
        {"Cyrillic", "Мир Танков ЁЛКА", "мир танков ёлка"},
        {"Greek: every sigma folds to one", "ΟΔΟΣ οδος οδοσ", "οδοσ οδοσ οδοσ"},
        {"German sharp s folds to ss", "Straße STRASSE", "strasse strasse"},
        {"Turkish dotted capital I keeps its dot as a mark", "İzmir", "i\u0307zmir"},
        {"Armenian ligature ech yiwn", "ԵՎ և", "եվ եւ"},
        {"outside the first plane", "\U00010400", "\U00010428"},
        {"ASCII alone", "Lesta GAMES", "lesta games"},
    };
    for (const auto& c : cases) EXPECT_EQ(fold_case(c.name), c.folded) << c.what;
}

}  // namespace
}  // namespace zode::platform
