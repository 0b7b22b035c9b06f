#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/checked_files.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string invalid(std::string_view path) { return "Недопустимый путь: " + std::string(path); }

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

    fs::create_directory(dir / "folder");
    make_sparse(dir / "over", kMaxHashedFile + 1);
    for (auto name : {"folder", "over"}) {
        auto hashed = hash_file_checked(dir / name);
        ASSERT_FALSE(hashed) << name;
        EXPECT_EQ(hashed.error().full_text(), "Неверный тип или слишком большой файл") << name;
    }

    auto missing = hash_file_checked(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().messages.size(), 1u);
}

TEST(HashFileChecked, ExactlyTheLimitIsHashed) {
    TempDir dir;
    make_sparse(dir / "full", kMaxHashedFile);
    auto hashed = hash_file_checked(dir / "full");
    ASSERT_TRUE(hashed) << hashed.error().full_text();
    // SHA-256 of 128 MiB of zero bytes.
    EXPECT_EQ(*hashed, "254bcc3fc4f27172636df4bf32de9f107f620d559b20d760197e452b97453917");
}

}  // namespace
}  // namespace zode
