#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "support/disk_recorder.hpp"
#include "support/temp_dir.hpp"

namespace zode::platform {
namespace {

using test::read_text;
using test::TempDir;

TEST(EntryInfo, TellsKindsWithoutFollowingLinks) {
    TempDir dir;
    auto file = dir.write("file", "abc");
    fs::create_directory(dir / "folder");
    fs::create_symlink(file, dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    struct Case {
        const char* name;
        EntryKind lstat_kind;
        EntryKind stat_kind;
    } cases[] = {
        {"file", EntryKind::File, EntryKind::File},
        {"folder", EntryKind::Directory, EntryKind::Directory},
        {"link", EntryKind::Link, EntryKind::File},
        {"fifo", EntryKind::Other, EntryKind::Other},
        {"missing", EntryKind::Missing, EntryKind::Missing},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = entry_info(dir / c.name);
        ASSERT_TRUE(info) << info.error().full_text();
        EXPECT_EQ(info->kind, c.lstat_kind);
        auto followed = entry_info_follow(dir / c.name);
        ASSERT_TRUE(followed);
        EXPECT_EQ(followed->kind, c.stat_kind);
    }
    EXPECT_EQ(entry_info(file)->size, 3u);
}

TEST(EntryInfo, OnlyNotFoundIsMissing) {
    TempDir dir;
    auto file = dir.write("file", "abc");
    // A path through a file is an error, not a missing entry.
    EXPECT_FALSE(entry_info(file / "below"));
}

TEST(OpenRead, RefusesWhatIsNotARegularFileWithoutBlocking) {
    TempDir dir;
    auto file = dir.write("file", "content");
    fs::create_symlink(file, dir / "link");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A socket cannot be opened at all; it still counts as the wrong kind.
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    auto sock_path = (dir / "socket").string();
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct Case {
        fs::path path;
        OpenOptions options;
        std::optional<OpenProblem> problem;
    } cases[] = {
        {file, {}, std::nullopt},
        {dir / "link", {}, OpenProblem::Link},
        {dir / "link", {.follow_links = true}, std::nullopt},
        {dir / "folder", {}, OpenProblem::NotRegular},
        {dir / "folder", {.require_regular = false}, std::nullopt},
        {dir / "fifo", {}, OpenProblem::NotRegular},
        {dir / "fifo", {.require_regular = false}, std::nullopt},
        {dir / "socket", {}, OpenProblem::NotRegular},
        {"/dev/null", {}, OpenProblem::NotRegular},
        {dir / "missing", {}, OpenProblem::NotFound},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto opened = open_read(c.path, c.options);
        if (!c.problem) {
            ASSERT_TRUE(opened) << opened.error().error.full_text();
            EXPECT_TRUE(::fcntl(static_cast<int>(opened->native()), F_GETFD) & FD_CLOEXEC);
        } else {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error().problem, *c.problem);
            EXPECT_FALSE(opened.error().error.short_text().empty());
        }
    }
    ::close(sock);
}

TEST(ReadBounded, HoldsTheLimit) {
    TempDir dir;
    auto file = dir.write("file", "12345");
    EXPECT_EQ(read_file_bounded(file, 5).value(), "12345");
    EXPECT_EQ(read_file_bounded(file, 100).value(), "12345");
    EXPECT_EQ(read_file_bounded(file, 4).error().problem, OpenProblem::TooLarge);
    EXPECT_EQ(read_file_bounded(dir.write("empty", ""), 0).value(), "");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(read_file_bounded(dir / "fifo", 100).error().problem, OpenProblem::NotRegular);
}

TEST(ReadBounded, FileGrownAfterOpeningStaysBounded) {
    TempDir dir;
    auto path = dir.write("file", "small");
    auto file = open_read(path);
    ASSERT_TRUE(file);
    dir.write("file", std::string(1000, 'x'));  // same inode, now larger
    EXPECT_EQ(read_open_file_bounded(*file, 100).error().problem, OpenProblem::TooLarge);
}

TEST(ReadBounded, ContentBeyondTheReportedSizeIsCut) {
    // /proc files report size 0: only the read itself can hold the limit.
    auto status = read_file_bounded("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status);
    ASSERT_GT(status->size(), 10u);
    EXPECT_EQ(read_file_bounded("/proc/self/status", 10).error().problem, OpenProblem::TooLarge);
    EXPECT_EQ(read_file_bounded("/proc/self/status", status->size() / 2).error().problem, OpenProblem::TooLarge);
}

TEST(WriteNew, NeverOverwritesAnything) {
    TempDir dir;
    auto path = dir / "new";
    ASSERT_TRUE(write_new_file_synced(path, "one", 0600));
    EXPECT_EQ(read_text(path), "one");
    EXPECT_EQ(entry_info(path)->mode & 0777, 0600u);
    EXPECT_FALSE(write_new_file_synced(path, "two"));
    EXPECT_EQ(read_text(path), "one");
    fs::create_symlink(dir / "elsewhere", dir / "link");
    EXPECT_FALSE(write_new_file_synced(dir / "link", "three"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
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

// A file system without RENAME_NOREPLACE (renameat2 refused with EINVAL): a
// file gets its new name by a hard link, flushed before the old name goes, so
// that a power cut leaves two names and never none; a folder moves only to a
// free name.
TEST(Rename, NoReplaceWithoutTheFlag) {
    struct Case {
        const char* what;
        bool folder;
        bool taken;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"a file to a free name", false, false, {"link from -> sub/to", "fsync-folder sub", "unlink from"}},
        {"a file to a taken name", false, true, {}},
        {"a folder to a free name", true, false, {"rename from -> sub/to"}},
        {"a folder to a taken name", true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directory(dir / "sub");
        const fs::path from = c.folder ? dir.write("from/inside", "a").parent_path() : dir.write("from", "a");
        if (c.taken) dir.write("sub/to", "b");
        test::DiskRecorder recorder(dir.path(), {.refuse_no_replace = true});
        bool exists = false;
        auto moved = rename_no_replace(from, dir / "sub/to", &exists);
        recorder.stop();
        std::vector<std::string> calls;
        for (std::size_t i = 0; i < recorder.changes(); ++i) calls.push_back(recorder.describe(i));
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(moved.has_value(), !c.taken);
        EXPECT_EQ(exists, c.taken);
        const fs::path moved_file = c.folder ? dir / "sub/to/inside" : dir / "sub/to";
        EXPECT_EQ(read_text(c.taken ? (c.folder ? from / "inside" : from) : moved_file), "a");
        if (c.taken) {
            EXPECT_EQ(read_text(dir / "sub/to"), "b");
        } else {
            EXPECT_FALSE(fs::exists(from));
        }
    }
}

// Rewriting a file in place (open_truncated) shows to the power-cut
// recorder as what it is: the same file emptied and written, its old content
// kept by a power cut until the new one is flushed.
TEST(OpenTruncated, AFileRewrittenInPlaceKeepsItsOldContentUntilFlushed) {
    for (bool flushed : {false, true}) {
        SCOPED_TRACE(flushed ? "flushed" : "not flushed");
        TempDir dir;
        dir.write("settings.json", "old content");
        test::DiskRecorder recorder(dir.path());
        {
            auto file = open_truncated(dir / "settings.json");
            ASSERT_TRUE(file) << file.error().full_text();
            ASSERT_TRUE(write_all(*file, "new"));
            if (flushed) ASSERT_TRUE(sync_file(*file));
        }
        recorder.stop();
        EXPECT_EQ(recorder.describe(0), "truncate settings.json");
        auto content_after = [&](test::CutMode mode) {
            recorder.disk(recorder.changes(), mode).write(dir / "image");
            return read_text(dir / "image" / "settings.json");
        };
        EXPECT_EQ(content_after(test::CutMode::Kill), "new");
        EXPECT_EQ(content_after(test::CutMode::Synced), flushed ? "new" : "old content");
    }
}

TEST(Remove, EntriesAndTreesWithoutFollowingLinks) {
    TempDir dir;
    TempDir outside;
    auto kept = outside.write("kept", "must survive");
    dir.write("tree/a/b/file", "x");
    dir.write("tree/top", "y");
    fs::create_directory_symlink(outside.path(), dir / "tree/a/link");
    ASSERT_TRUE(remove_tree(dir / "tree"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(read_text(kept), "must survive");
    EXPECT_TRUE(remove_tree(dir / "tree"));  // missing is fine
    // A link given itself is removed as a link.
    fs::create_directory_symlink(outside.path(), dir / "top-link");
    ASSERT_TRUE(remove_tree(dir / "top-link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "top-link")));
    EXPECT_EQ(read_text(kept), "must survive");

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
    fs::create_directory_symlink(dir / "a/b", dir / "a/link");
    EXPECT_FALSE(platform::create_directory(dir / "a/link"));

    auto entries = list_directory(dir / "a");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].name, "b");
    EXPECT_EQ((*entries)[0].kind, EntryKind::Directory);
    EXPECT_EQ((*entries)[1].name, "file");
    EXPECT_EQ((*entries)[1].kind, EntryKind::File);
    EXPECT_EQ((*entries)[2].name, "link");
    EXPECT_EQ((*entries)[2].kind, EntryKind::Link);
    EXPECT_FALSE(list_directory(dir / "missing"));
}

TEST(Directories, CanonicalPathResolvesLinks) {
    TempDir dir;
    fs::create_directories(dir / "real/sub");
    fs::create_directory_symlink(dir / "real", dir / "alias");
    auto canonical = canonical_path(dir / "alias/sub/..");
    ASSERT_TRUE(canonical);
    EXPECT_EQ(*canonical, fs::canonical(dir / "real"));
    EXPECT_FALSE(canonical_path(dir / "missing"));
}

}  // namespace
}  // namespace zode::platform
