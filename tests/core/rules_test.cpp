#include <gtest/gtest.h>

#include <string>

#include "core/hash.hpp"
#include "core/mod_id.hpp"
#include "core/relative_path.hpp"
#include "core/version.hpp"

namespace zode {
namespace {

std::string invalid(std::string_view path) { return "Недопустимый путь: " + std::string(path); }
std::string reserved(std::string_view path) { return "Зарезервированное имя: " + std::string(path); }

TEST(ValidateRelativePath, Table) {
    const std::string at_limit = std::string(236, 'a') + "/b.c";
    ASSERT_EQ(at_limit.size(), 240u);
    struct Case {
        std::string path;
        std::string error;  // empty: valid
    } cases[] = {
        {"a/b.txt", ""},
        {"mods/1.2.3.4/some_mod-1.0.mtmod", ""},
        {at_limit, ""},
        {at_limit + "x", invalid(at_limit + "x")},
        {"", invalid("")},
        {"/a/b", invalid("/a/b")},
        {"a\\b", invalid("a\\b")},
        {"c:/a", invalid("c:/a")},
        {"a//b", invalid("a//b")},
        {"a/b/", invalid("a/b/")},
        {"./a", invalid("./a")},
        {"a/../b", invalid("a/../b")},
        {"a./b", invalid("a./b")},
        {"a/b ", invalid("a/b ")},
        {"a b/c", invalid("a b/c")},
        {"мод/a", invalid("мод/a")},
        {"a/b+c", invalid("a/b+c")},
        {"con", reserved("con")},
        {"a/Con.txt", reserved("a/Con.txt")},
        {"LPT9.tar.gz", reserved("LPT9.tar.gz")},
        {"x/nul.x/y", reserved("x/nul.x/y")},
        {"COM10", ""},
        {"CONSOLE", ""},
        {".con", ""},
        {"LPT0/a", ""},
        // The first component that fails decides the message.
        {"a b/con", invalid("a b/con")},
        {"con/a b", reserved("con/a b")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto result = validate_relative_path(c.path);
        if (c.error.empty()) {
            EXPECT_TRUE(result) << result.error().full_text();
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().full_text(), c.error);
        }
    }
}

TEST(IsPackagePath, Table) {
    struct Case {
        std::string path;
        bool package;
    } cases[] = {
        {"mods/1.2.3.4/Мод с пробелами.MTMOD", true},
        {"mods/1.2.3.4/a.mtmod", true},
        {"mods/1.2.3.4/a+b (1).mtmod", true},
        {"mods/1.2.3.4/" + std::string(194, 'a') + ".mtmod", true},
        {"mods/1.2.3.4/" + std::string(195, 'a') + ".mtmod", false},
        {"Zode/1.2.3.4/a.mtmod", false},
        {"Mods/1.2.3.4/a.mtmod", false},
        {"mods/1.2.3/a.mtmod", false},
        {"mods/1.2.3.4/x/a.mtmod", false},
        {"mods/1.2.3.4/a.mtmod.", false},
        {"mods/1.2.3.4/a.mtmod ", false},
        {"mods/1.2.3.4/.mtmod", true},  // the name only has to be longer than 5 bytes
        {"mods/1.2.3.4/aux.mtmod", false},
        {"mods/1.2.3.4/Aux.x.mtmod", false},
        {"mods/1.2.3.4/a?.mtmod", false},
        {"mods/1.2.3.4/a:b.mtmod", false},
        {"mods/1.2.3.4/a\\b.mtmod", false},
        {"mods/1.2.3.4/a\tb.mtmod", false},
        {"mods/1.2.3.4/a\x7f.mtmod", false},
        {"mods/1.2.3.4/a\xc2\x85.mtmod", false},      // U+0085
        {"mods/1.2.3.4/a\xc2\xa0.mtmod", true},       // U+00A0 is fine
        {"mods/1.2.3.4/a\xff.mtmod", false},          // not UTF-8
        {"mods/1.2.3.4/a.zip", false},
        {"mods/1.2.3.4", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_package_path(c.path), c.package);
    }
}

TEST(Versions, GameVersionsAndFolders) {
    struct Case {
        const char* text;
        bool game_version;
        bool folder;
    } cases[] = {
        {"1.2.3", true, false},
        {"1.22.0.1234", true, true},
        {"01.002.0003.00000004", true, true},
        {"12345678.1.1", true, false},
        {"123456789.1.1", false, false},
        {"1.2", false, false},
        {"1.2.3.4.5", false, false},
        {"1.2.x", false, false},
        {"1..2.3", false, false},
        {".1.2.3", false, false},
        {"1.2.3.", false, false},
        {"1.2.+3", false, false},
        {"", false, false},
        {"1.2.3.٣", false, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_game_version(c.text), c.game_version);
        EXPECT_EQ(is_version_folder(c.text), c.folder);
    }
}

TEST(Versions, PartsAndOrder) {
    using Parts = std::vector<std::uint64_t>;
    EXPECT_EQ(parse_version_parts("1.2.x"), (Parts{1, 2, 0}));
    EXPECT_EQ(parse_version_parts("1.-3"), (Parts{1, 0}));
    EXPECT_EQ(parse_version_parts("+1.+"), (Parts{1, 0}));
    EXPECT_EQ(parse_version_parts("++1"), (Parts{0}));
    EXPECT_EQ(parse_version_parts("18446744073709551615.18446744073709551616"), (Parts{18446744073709551615u, 0}));
    EXPECT_EQ(parse_version_parts(""), (Parts{0}));
    EXPECT_EQ(parse_version_parts("1..2"), (Parts{1, 0, 2}));
    EXPECT_EQ(parse_version_parts("007.1 "), (Parts{7, 0}));

    struct Case {
        const char* a;
        const char* b;
        bool greater;
    } cases[] = {
        {"1.10", "1.9", true},    {"1.9", "1.10", false}, {"1.2", "1.2.0", false}, {"1.2.0", "1.2", true},
        {"1.2", "1.02", false},   {"1.02", "1.2", false}, {"1.x", "1.0", false},   {"1.0", "1.x", false},
        {"2", "1.99.99", true},   {"1.2.3", "1.2.3", false},
        {"18446744073709551615", "18446744073709551614", true},
    };
    for (auto& c : cases) EXPECT_EQ(version_greater(c.a, c.b), c.greater) << c.a << " > " << c.b;
}

TEST(ModIds, Table) {
    struct Case {
        std::string text;
        bool id;
    } cases[] = {
        {"marivento.", true},
        {"marivento.a", true},
        {"marivento.trv_updates", true},
        {"marivento.a-b.c_9", true},
        {"marivento.A", false},
        {"Marivento.a", false},
        {"marivento.a b", false},
        {"marivento", false},
        {"mariventoXa", false},
        {"marivento.мод", false},
        {"marivento." + std::string(90, 'a'), true},
        {"marivento." + std::string(91, 'a'), false},
    };
    for (auto& c : cases) EXPECT_EQ(is_mod_id(c.text), c.id) << c.text;
    for (auto id : ServiceModIds::all) {
        EXPECT_TRUE(is_mod_id(id));
        EXPECT_TRUE(is_service_id(id));
    }
    EXPECT_EQ(ServiceModIds::notifier.size(), 21u);
    EXPECT_EQ(ServiceModIds::legacy.size(), 26u);
    EXPECT_FALSE(is_service_id("marivento.other"));
}

TEST(Digests, Sha256Hex) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace zode
