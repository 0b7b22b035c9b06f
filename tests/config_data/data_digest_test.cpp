/*
 * Tests hash_data, which digests a mod data path: a folder becomes a byte stream hashed with
 * SHA-256, and a file expected as a file gives a digest pinned to a golden value. The stream,
 * spelled out by the golden test, starts with a fixed 28-byte NUL-terminated prefix. Each entry
 * then adds its relative path length as 8 little-endian bytes, the path, a kind letter D or F, and
 * for files the size and the hex content digest. Entries are ordered independently of creation
 * order. Other tests cover errors for wrong kinds and missing paths, limits on depth, entry count
 * and total size, and checks on single data path components.
 */
#include "config_data/data_digest.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "core/path_text.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Lowest byte first: le64(5) is byte 5 followed by seven zero bytes.
std::string le64(std::uint64_t v) {
    std::string out;
    for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
    return out;
}

// resize_file sets the size without the test writing content, so huge files cost little.
void sparse_file(const fs::path& path, std::uint64_t size) {
    write_file(path, "");
    fs::resize_file(path, size);
}

// Success maps to "ok" so each check compares one string.
std::string short_error(const Result<std::string>& r) { return r ? std::string("ok") : r.error().short_text(); }

TEST(HashData, GoldenDigests) {
    TempDir tmp;
    const auto empty = tmp / "empty";
    fs::create_directory(empty);
    // The prefix, the empty relative path and "D", spelled out.
    const std::string empty_bytes = std::string("Verdalio-owned-data-tree-v1\0", 28) + le64(0) + "D";
    EXPECT_EQ(hash_data(empty, true).value(), sha256_hex(empty_bytes));
    EXPECT_EQ(hash_data(empty, true).value(), "04eeba02ae48d0e1980239f150058a0cd53aedddd2d2011987c47dd53f94d02d");

    const auto one = tmp / "one";
    write_file(one / "a.txt", "");
    // a.txt adds length 5, the name, F, size 0 and the digest of empty content.
    const std::string one_bytes = empty_bytes + le64(5) + "a.txt" + "F" + le64(0) + sha256_hex("");
    EXPECT_EQ(hash_data(one, true).value(), sha256_hex(one_bytes));
    EXPECT_EQ(hash_data(one, true).value(), "7c0a373b33162606601fc398a91473c46cf82c521207baa30785b9089aeffd0a");

    // Siblings b and a/x: (folder), a, a/x, b.
    const auto tree = tmp / "tree";
    write_file(tree / "b", "");
    write_file(tree / "a" / "x", "hello");
    EXPECT_EQ(hash_data(tree, true).value(), "08c0bb7c6d97407cd945a8b82fcc5ba5a77b277c75ac39d9d9129b027f010307");
}

TEST(HashData, FileExpectedGivesTheFileDigest) {
    TempDir tmp;
    write_file(tmp / "f.json", "hello");
    EXPECT_EQ(hash_data(tmp / "f.json", false).value(),
              "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
}

// A rename, a one-byte content change and a new empty nested folder each change the digest;
// undoing the rename restores it exactly.
TEST(HashData, EveryChangeInsideChangesTheDigest) {
    TempDir tmp;
    const auto dir = tmp / "d";
    write_file(dir / "s" / "a.json", "abc");
    write_file(dir / "b.txt", "x");
    const auto base = hash_data(dir, true).value();

    fs::rename(dir / "b.txt", dir / "c.txt");
    const auto renamed = hash_data(dir, true).value();
    EXPECT_NE(renamed, base);
    fs::rename(dir / "c.txt", dir / "b.txt");
    EXPECT_EQ(hash_data(dir, true).value(), base);

    write_file(dir / "s" / "a.json", "abd");
    EXPECT_NE(hash_data(dir, true).value(), base);
    write_file(dir / "s" / "a.json", "abc");

    fs::create_directories(dir / "s" / "deep" / "empty");
    EXPECT_NE(hash_data(dir, true).value(), base);
}

TEST(HashData, CreationOrderDoesNotMatter) {
    TempDir tmp;
    // Names mix cases and an underscore, so the digest must come from a fixed sort, not from
    // directory listing order.
    for (const char* name : {"z", "m", "a", "B", "_"}) write_file(tmp / "one" / name, name);
    for (const char* name : {"_", "B", "a", "m", "z"}) write_file(tmp / "two" / name, name);
    EXPECT_EQ(hash_data(tmp / "one", true).value(), hash_data(tmp / "two", true).value());
}

TEST(HashData, WrongKinds) {
    TempDir tmp;
    write_file(tmp / "file", "x");
    fs::create_directory(tmp / "dir");
    // Asking for a folder where a file is, or the reverse, fails with a kind mismatch instead of
    // hashing.
    EXPECT_EQ(short_error(hash_data(tmp / "file", true)), "Вместо папки данных найден другой объект");
    EXPECT_EQ(short_error(hash_data(tmp / "dir", false)), "Вместо файла найден другой объект");
}

TEST(HashData, MissingPathIsAnError) {
    TempDir tmp;
    const auto r = hash_data(tmp / "absent", true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().messages.size(), 1u);
    EXPECT_NE(r.error().short_text(), "ok");
}

TEST(HashData, DepthLimit) {
    TempDir tmp;
    fs::path deep = tmp / "data";
    for (int i = 0; i < 32; ++i) deep /= "d";
    fs::create_directories(deep);
    // 32 nested "d" folders below the data folder pass; one more exceeds the depth limit and
    // reuses the removal-size message.
    EXPECT_TRUE(hash_data(tmp / "data", true)) << "32 levels below the data folder are allowed";
    fs::create_directory(deep / "d");
    EXPECT_EQ(short_error(hash_data(tmp / "data", true)), "Слишком много данных для одной операции удаления");
}

TEST(HashData, EntryLimit) {
    TempDir tmp;
    const auto dir = tmp / "data";
    fs::create_directory(dir);
    for (int i = 0; i < 4095; ++i) std::ofstream(dir / std::to_string(i));
    // The folder's own record counts, so the limit is 4,096 records in all.
    EXPECT_TRUE(hash_data(dir, true)) << "4,095 files and the folder make 4,096 records";
    std::ofstream(dir / "one-more");
    EXPECT_EQ(short_error(hash_data(dir, true)), "Слишком много файлов данных");
}

TEST(HashData, EntryLimitCountsWaitingEntries) {
    TempDir tmp;
    const auto dir = tmp / "data";
    // "a" is read while 2,048 siblings wait on the stack.
    fs::create_directories(dir / "a");
    for (int i = 0; i < 2048; ++i) std::ofstream(dir / ("b" + std::to_string(i)));
    for (int i = 0; i < 2047; ++i) std::ofstream(dir / "a" / std::to_string(i));
    // recorded (folder) 1 + waiting 2,048 + 2,047 = 4,096 > 4,095.
    EXPECT_EQ(short_error(hash_data(dir, true)), "Слишком много файлов данных");
    // Dropping one file of "a" makes the tree pass, so entries still waiting on the stack count
    // toward the limit, not only recorded ones.
    fs::remove(dir / "a" / "0");
    EXPECT_TRUE(hash_data(dir, true));
}

TEST(HashData, SizeLimit) {
    TempDir tmp;
    const auto dir = tmp / "data";
    fs::create_directory(dir);
    // Each file is 64 MiB plus one byte, so together they pass the 128 MiB total by two bytes.
    sparse_file(dir / "a", 64 * 1024 * 1024 + 1);
    sparse_file(dir / "b", 64 * 1024 * 1024 + 1);
    EXPECT_EQ(short_error(hash_data(dir, true)), "Данные мода превышают 128 МиБ; удалите мод с сохранением данных");
}

TEST(DataPathComponent, Table) {
    struct Case {
        std::string component;
        std::string expected;
    };
    // A component must be one real name: empty, ".", ".." and anything containing a slash are
    // rejected, while non-ASCII names pass unchanged.
    const std::vector<Case> cases = {
        {"settings.json", "settings.json"},
        {"Кэш", "Кэш"},
        {"", "Некорректный путь данных"},
        {".", "Некорректный путь данных"},
        {"..", "Некорректный путь данных"},
        {"/", "Некорректный путь данных"},
        {"a/b", "Некорректный путь данных"},
    };
    for (const auto& c : cases) {
        const auto r = data_path_component(path_from_utf8(c.component));
        EXPECT_EQ(r ? *r : r.error().short_text(), c.expected) << c.component;
    }
}

}  // namespace
}  // namespace zode
