// A name in another letter case is looked for by listing the folder, as far
// as the caller allows; Windows opens it in any case instead.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "platform/names.hpp"
#include "support/temp_dir.hpp"

namespace zode::platform {
namespace {

using test::TempDir;

std::string upper(std::string name) {
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// Gives true from its `calls`-th question on.
std::function<bool()> stop_after(int calls) {
    auto asked = std::make_shared<int>(0);
    return [asked, calls] { return ++*asked > calls; };
}

TEST(ResolveName, LooksAmongTheEntriesTheSearchAllows) {
    TempDir dir;
    for (int i = 0; i < 600; ++i) dir.write("entry-" + std::to_string(i), "");
    // The system's own order, the one a bounded listing reads in.
    auto listed = list_directory_bounded(dir.path(), std::numeric_limits<std::size_t>::max());
    ASSERT_TRUE(listed) << listed.error().full_text();
    ASSERT_EQ(listed->size(), 600u);

    struct Case {
        const char* what;
        std::size_t position;
        NameSearch search;
        bool found;
    } cases[] = {
        {"no bound reads the whole folder", 599, {}, true},
        {"the last entry within the limit", 511, {512, {}}, true},
        {"the first entry past the limit", 512, {512, {}}, false},
        {"an entry before the stop", 10, {512, stop_after(100)}, true},
        {"an entry after the stop", 300, {512, stop_after(100)}, false},
        {"a stop at once reads nothing", 0, {512, stop_after(0)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = (*listed)[c.position].name;
        const fs::path resolved = resolve_name(dir.path(), upper(name), NameMatch::Ascii, c.search);
        EXPECT_EQ(resolved, c.found ? dir / name : dir / upper(name));
    }
}

TEST(ResolveName, TheExactNameNeedsNoListing) {
    TempDir dir;
    dir.write("Games/Tanki/version.xml", "");
    dir.write("Games/tanki2/VERSION.XML", "");
    const NameSearch nothing{0, {}};
    EXPECT_EQ(resolve_name(dir.path(), "Games/Tanki/version.xml", NameMatch::Ascii, nothing),
              dir / "Games/Tanki/version.xml");
    EXPECT_EQ(resolve_name(dir.path(), "games/Tanki2/version.xml", NameMatch::Ascii, {}),
              dir / "Games/tanki2/VERSION.XML");
    // Two entries equal without regard to case: neither is taken.
    dir.write("twins/Name", "");
    dir.write("twins/NAME", "");
    EXPECT_EQ(resolve_name(dir.path(), "twins/name"), dir / "twins/name");
}

}  // namespace
}  // namespace zode::platform
