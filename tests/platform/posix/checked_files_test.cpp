#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/checked_files.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(SafeJoin, RefusesALinkOnTheWay) {
    TempDir root;
    TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.path(), root / "mods");
    auto joined = safe_join(root.path(), "mods/1.2.3.4/missing.mtmod");
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().full_text(), "Ссылка или точка перенаправления: " + (root / "mods").string());

    fs::create_directories(root / "res");
    fs::create_symlink(elsewhere / "file", root / "res/final");
    joined = safe_join(root.path(), "res/final");
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().full_text(), "Ссылка или точка перенаправления: " + (root / "res/final").string());
}

TEST(SafeJoin, TheRootItselfMayBeALink) {
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "root");
    EXPECT_TRUE(safe_join(dir / "root", "a/b.txt"));
}

TEST(SafeJoin, PassesOnSystemErrors) {
    TempDir root;
    root.write("file", "");
    auto joined = safe_join(root.path(), "file/below");
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().messages.size(), 1u);
}

TEST(HashFileChecked, RefusesLinksFifosAndDevices) {
    TempDir dir;
    dir.write("abc", "abc");
    fs::create_symlink(dir / "abc", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (auto name : {"link", "fifo"}) {
        auto hashed = hash_file_checked(dir / name);
        ASSERT_FALSE(hashed) << name;
        EXPECT_EQ(hashed.error().full_text(), "Неверный тип или слишком большой файл") << name;
    }
    // A device would never end.
    auto device = hash_file_checked("/dev/zero");
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().full_text(), "Неверный тип или слишком большой файл");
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
