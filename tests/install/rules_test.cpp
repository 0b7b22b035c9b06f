/*
 * Tests the rules that game-folder paths, version strings, mod ids and hashed files must follow,
 * mostly through case tables. validate_relative_path checks a relative path component by
 * component. is_package_path accepts only package files directly inside a four-part version folder
 * under mods. safe_join validates a path and refuses any link below the root. Version strings are
 * checked strictly, but parsed and ordered leniently. hash_file_checked hashes regular files up to
 * kMaxHashedFile and refuses other file kinds and files that change while being read.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "install/rules.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// These build the exact message texts that the cases expect.
std::string invalid(std::string_view path) { return "Недопустимый путь: " + std::string(path); }
std::string reserved(std::string_view path) { return "Зарезервированное имя: " + std::string(path); }

TEST(ValidateRelativePath, Table) {
    // 236 bytes plus "/b.c" makes 240, the longest path accepted; one more byte is refused.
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
    // An empty expected error marks a path that must be accepted.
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

// Here spaces, Cyrillic, "+" and parentheses are allowed in the file name, although
// validate_relative_path refuses them. The ".mtmod" ending matches in any case, and "mods" must be
// lower case. The prefix must be followed by exactly four version parts.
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

TEST(SafeJoin, JoinsBelowTheRoot) {
    TempDir root;
    // Nothing of the path exists yet.
    EXPECT_EQ(safe_join(root.path(), "mods/1.2.3.4/a.mtmod").value(), root / "mods/1.2.3.4/a.mtmod");
    fs::create_directories(root / "mods/1.2.3.4");
    EXPECT_EQ(safe_join(root.path(), "mods/1.2.3.4/a b.mtmod").value(), root / "mods/1.2.3.4/a b.mtmod");
    struct Case {
        const char* path;
        std::string error;
    } refused[] = {
        {"mods/x y/a.txt", invalid("mods/x y/a.txt")},
        {"mods/1.2.3.4/con.txt", invalid("mods/1.2.3.4/con.txt")},
        {"../a", invalid("../a")},
    };
    for (auto& c : refused) {
        auto joined = safe_join(root.path(), c.path);
        ASSERT_FALSE(joined) << c.path;
        EXPECT_EQ(joined.error().full_text(), c.error);
    }
}

TEST(SafeJoin, RefusesALinkOnTheWay) {
    TempDir root;
    TempDir elsewhere;
    // The link is an intermediate folder and the target is missing, yet the join is still refused,
    // naming the link.
    fs::create_directory_symlink(elsewhere.path(), root / "mods");
    auto joined = safe_join(root.path(), "mods/1.2.3.4/missing.mtmod");
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().full_text(), "Ссылка или точка перенаправления: " + (root / "mods").string());

    fs::create_directories(root / "res");
    // A link as the last component is refused as well, even though its target does not exist.
    fs::create_symlink(elsewhere / "file", root / "res/final");
    joined = safe_join(root.path(), "res/final");
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().full_text(), "Ссылка или точка перенаправления: " + (root / "res/final").string());
}

TEST(SafeJoin, TheRootItselfMayBeALink) {
    TempDir dir;
    fs::create_directory(dir / "real");
    // Only the components below the root are checked for links, so a linked root is accepted.
    fs::create_directory_symlink(dir / "real", dir / "root");
    EXPECT_TRUE(safe_join(dir / "root", "a/b.txt"));
}

TEST(SafeJoin, PassesOnSystemErrors) {
    TempDir root;
    root.write("file", "");
    // A file used as a folder makes a system error, which comes back as a single message instead
    // of a rule message.
    auto joined = safe_join(root.path(), "file/below");
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().messages.size(), 1u);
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
    // Parsing never fails. A part made of anything other than digits, with at most one leading
    // "+", counts as 0. So does an empty part, a part with a trailing space, or one past the
    // uint64 maximum. For example "1.-3" gives {1, 0}.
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
    // Every service id must pass both checks; the two lengths pin the two named ids.
    for (auto id : ServiceModIds::all) {
        EXPECT_TRUE(is_mod_id(id));
        EXPECT_TRUE(is_service_id(id));
    }
    EXPECT_EQ(ServiceModIds::notifier.size(), 21u);
    EXPECT_EQ(ServiceModIds::legacy.size(), 26u);
    EXPECT_FALSE(is_service_id("marivento.other"));
}

TEST(Digests, Sha256Hex) {
    // These are the standard SHA-256 test vectors, written as lowercase hex.
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// resize_file extends the file with bytes that read as zero, without writing them.
void make_sparse(const fs::path& path, std::uint64_t size) {
    std::ofstream(path).close();
    fs::resize_file(path, size);
}

TEST(HashFileChecked, HashesAndRefusesWrongKinds) {
    TempDir dir;
    EXPECT_EQ(hash_file_checked(dir.write("abc", "abc")).value(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hash_file_checked(dir.write("empty", "")).value(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    fs::create_symlink(dir / "abc", dir / "link");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    make_sparse(dir / "over", kMaxHashedFile + 1);
    // A symlink is refused instead of being followed, and each wrong kind or oversized file gives
    // the same message.
    for (auto name : {"link", "folder", "fifo", "over"}) {
        auto hashed = hash_file_checked(dir / name);
        ASSERT_FALSE(hashed) << name;
        EXPECT_EQ(hashed.error().full_text(), "Неверный тип или слишком большой файл") << name;
    }
    // A device would never end.
    auto device = hash_file_checked("/dev/zero");
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().full_text(), "Неверный тип или слишком большой файл");

    // A missing file gives the system's single error message.
    auto missing = hash_file_checked(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().messages.size(), 1u);
}

// The limit is inclusive: a file of exactly kMaxHashedFile bytes is hashed.
TEST(HashFileChecked, ExactlyTheLimitIsHashed) {
    TempDir dir;
    make_sparse(dir / "full", kMaxHashedFile);
    auto hashed = hash_file_checked(dir / "full");
    ASSERT_TRUE(hashed) << hashed.error().full_text();
    // SHA-256 of 128 MiB of zero bytes.
    EXPECT_EQ(*hashed, "254bcc3fc4f27172636df4bf32de9f107f620d559b20d760197e452b97453917");
}

TEST(HashFileChecked, ContentOtherThanTheSizeIsAChange) {
    // /proc files report size 0 but have content, as a file appended to meanwhile.
    auto changed = hash_file_checked("/proc/self/status");
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().full_text(), "Файл изменился во время проверки");
    // pagemap holds gigabytes: reading stops once past the limit.
    if (::access("/proc/self/pagemap", R_OK) != 0) GTEST_SKIP() << "no /proc/self/pagemap";
    auto grown = hash_file_checked("/proc/self/pagemap");
    ASSERT_FALSE(grown);
    EXPECT_EQ(grown.error().full_text(), "Файл вырос во время проверки");
}

}  // namespace
}  // namespace zode
