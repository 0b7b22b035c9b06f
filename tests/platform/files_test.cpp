#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "support/file_rules.hpp"
#include "support/temp_dir.hpp"

namespace zode::platform {
namespace {

using test::read_text;
using test::TempDir;

TEST(EntryInfo, TellsKinds) {
    TempDir dir;
    auto file = dir.write("file", "abc");
    fs::create_directory(dir / "folder");

    struct Case {
        const char* name;
        EntryKind kind;
    } cases[] = {
        {"file", EntryKind::File},
        {"folder", EntryKind::Directory},
        {"missing", EntryKind::Missing},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = entry_info(dir / c.name);
        ASSERT_TRUE(info) << info.error().full_text();
        EXPECT_EQ(info->kind, c.kind);
        auto followed = entry_info_follow(dir / c.name);
        ASSERT_TRUE(followed);
        EXPECT_EQ(followed->kind, c.kind);
    }
    EXPECT_EQ(entry_info(file)->size, 3u);
}

TEST(OpenRead, RefusesAFolderAndTellsAMissingFile) {
    TempDir dir;
    auto file = dir.write("file", "content");
    fs::create_directory(dir / "folder");
    EXPECT_TRUE(open_read(file));
    EXPECT_TRUE(open_read(dir / "folder", {.require_regular = false}));
    auto folder = open_read(dir / "folder");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().problem, OpenProblem::NotRegular);
    EXPECT_FALSE(folder.error().error.short_text().empty());
    auto missing = open_read(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().problem, OpenProblem::NotFound);
    EXPECT_FALSE(missing.error().error.short_text().empty());
}

TEST(ReadBounded, HoldsTheLimit) {
    TempDir dir;
    auto file = dir.write("file", "12345");
    EXPECT_EQ(read_file_bounded(file, 5).value(), "12345");
    EXPECT_EQ(read_file_bounded(file, 100).value(), "12345");
    EXPECT_EQ(read_file_bounded(file, 4).error().problem, OpenProblem::TooLarge);
    EXPECT_EQ(read_file_bounded(dir.write("empty", ""), 0).value(), "");
    fs::create_directory(dir / "folder");
    EXPECT_EQ(read_file_bounded(dir / "folder", 100).error().problem, OpenProblem::NotRegular);
}

TEST(ReadBounded, FileGrownAfterOpeningStaysBounded) {
    TempDir dir;
    auto path = dir.write("file", "small");
    auto file = open_read(path);
    ASSERT_TRUE(file);
    dir.write("file", std::string(1000, 'x'));  // same file, now larger
    EXPECT_EQ(read_open_file_bounded(*file, 100).error().problem, OpenProblem::TooLarge);
}

TEST(WriteNew, NeverOverwritesAnything) {
    TempDir dir;
    auto path = dir / "new";
    ASSERT_TRUE(write_new_file_synced(path, "one", 0600));
    EXPECT_EQ(read_text(path), "one");
    if (test::files_have_modes()) {
        EXPECT_EQ(entry_info(path)->mode & 0777, 0600u);
    }
    EXPECT_FALSE(write_new_file_synced(path, "two"));
    EXPECT_EQ(read_text(path), "one");
}

TEST(ReplaceAtomically, ReplacesAndLeavesNoTemporary) {
    TempDir dir;
    auto target = dir.write("prefs.json", "old");
    ASSERT_TRUE(replace_file_atomically(target, "new", "prefs-1-0.tmp"));
    EXPECT_EQ(read_text(target), "new");
    EXPECT_FALSE(fs::exists(dir / "prefs-1-0.tmp"));
    ASSERT_TRUE(replace_file_atomically(dir / "fresh.json", "first", "fresh.tmp"));
    EXPECT_EQ(read_text(dir / "fresh.json"), "first");
}

TEST(ReplaceAtomically, ExistingTemporaryIsNeitherUsedNorRemoved) {
    TempDir dir;
    auto target = dir.write("prefs.json", "old");
    dir.write("prefs.tmp", "someone else's");
    EXPECT_FALSE(replace_file_atomically(target, "new", "prefs.tmp"));
    EXPECT_EQ(read_text(target), "old");
    EXPECT_EQ(read_text(dir / "prefs.tmp"), "someone else's");
}

TEST(ReplaceAtomically, FailedRenameRemovesTheTemporary) {
    TempDir dir;
    dir.write("target/inside", "keeps the folder non-empty");
    EXPECT_FALSE(replace_file_atomically(dir / "target", "new", "target.tmp"));
    EXPECT_FALSE(fs::exists(dir / "target.tmp"));
    EXPECT_EQ(read_text(dir / "target/inside"), "keeps the folder non-empty");
}

TEST(Rename, NoReplaceRefusesAnExistingTarget) {
    TempDir dir;
    auto from = dir.write("from", "a");
    auto to = dir.write("to", "b");
    bool exists = false;
    EXPECT_FALSE(rename_no_replace(from, to, &exists));
    EXPECT_TRUE(exists);
    EXPECT_EQ(read_text(to), "b");
    ASSERT_TRUE(rename_no_replace(from, dir / "other", &exists));
    EXPECT_FALSE(exists);
    EXPECT_EQ(read_text(dir / "other"), "a");
    ASSERT_TRUE(rename_replace(dir / "other", to));
    EXPECT_EQ(read_text(to), "a");
}

TEST(Remove, EntriesAndTrees) {
    TempDir dir;
    dir.write("tree/a/b/file", "x");
    dir.write("tree/top", "y");
    ASSERT_TRUE(remove_tree(dir / "tree"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_TRUE(remove_tree(dir / "tree"));  // missing is fine

    auto file = dir.write("file", "x");
    fs::create_directory(dir / "empty");
    EXPECT_TRUE(remove_entry(file));
    EXPECT_TRUE(remove_entry(dir / "empty"));
    EXPECT_TRUE(remove_entry(dir / "missing"));
    dir.write("full/file", "x");
    EXPECT_FALSE(remove_entry(dir / "full"));
}

TEST(Directories, CreateAndList) {
    TempDir dir;
    ASSERT_TRUE(platform::create_directories(dir / "a/b/c"));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(platform::create_directory(dir / "a/b/c"));
    EXPECT_TRUE(platform::create_directories(dir / "a/b/c"));
    dir.write("a/file", "");
    EXPECT_FALSE(platform::create_directory(dir / "a/file"));
    EXPECT_FALSE(platform::create_directories(dir / "a/file/d"));

    auto entries = list_directory(dir / "a");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].name, "b");
    EXPECT_EQ((*entries)[0].kind, EntryKind::Directory);
    EXPECT_EQ((*entries)[1].name, "file");
    EXPECT_EQ((*entries)[1].kind, EntryKind::File);
    EXPECT_FALSE(list_directory(dir / "missing"));
}

TEST(Directories, CanonicalPathResolvesDots) {
    TempDir dir;
    fs::create_directories(dir / "real/sub");
    auto canonical = canonical_path(dir / "real/sub/..");
    ASSERT_TRUE(canonical) << canonical.error().full_text();
    EXPECT_EQ(*canonical, test::canonical(dir / "real"));
    EXPECT_FALSE(canonical_path(dir / "missing"));
}

}  // namespace
}  // namespace zode::platform
