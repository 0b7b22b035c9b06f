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

TEST(EntryInfo, TellsLinksAndFifosWithoutFollowingLinks) {
    TempDir dir;
    auto file = dir.write("file", "abc");
    fs::create_symlink(file, dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    struct Case {
        const char* name;
        EntryKind lstat_kind;
        EntryKind stat_kind;
    } cases[] = {
        {"link", EntryKind::Link, EntryKind::File},
        {"fifo", EntryKind::Other, EntryKind::Other},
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
        {dir / "fifo", {}, OpenProblem::NotRegular},
        {dir / "fifo", {.require_regular = false}, std::nullopt},
        {dir / "socket", {}, OpenProblem::NotRegular},
        {"/dev/null", {}, OpenProblem::NotRegular},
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

TEST(ReadBounded, RefusesAFifo) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(read_file_bounded(dir / "fifo", 100).error().problem, OpenProblem::NotRegular);
}

TEST(WriteNew, NeverWritesThroughALink) {
    TempDir dir;
    fs::create_symlink(dir / "elsewhere", dir / "link");
    EXPECT_FALSE(write_new_file_synced(dir / "link", "three"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(ReadBounded, ContentBeyondTheReportedSizeIsCut) {
    // /proc files report size 0: only the read itself can hold the limit.
    auto status = read_file_bounded("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status);
    ASSERT_GT(status->size(), 10u);
    EXPECT_EQ(read_file_bounded("/proc/self/status", 10).error().problem, OpenProblem::TooLarge);
    EXPECT_EQ(read_file_bounded("/proc/self/status", status->size() / 2).error().problem, OpenProblem::TooLarge);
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

TEST(Remove, TreesWithoutFollowingLinks) {
    TempDir dir;
    TempDir outside;
    auto kept = outside.write("kept", "must survive");
    dir.write("tree/a/b/file", "x");
    fs::create_directory_symlink(outside.path(), dir / "tree/a/link");
    ASSERT_TRUE(remove_tree(dir / "tree"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(read_text(kept), "must survive");
    // A link given itself is removed as a link.
    fs::create_directory_symlink(outside.path(), dir / "top-link");
    ASSERT_TRUE(remove_tree(dir / "top-link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "top-link")));
    EXPECT_EQ(read_text(kept), "must survive");
}

TEST(Directories, ALinkIsListedAsOneAndNoFolderIsMadeThroughIt) {
    TempDir dir;
    fs::create_directories(dir / "a/b");
    fs::create_directory_symlink(dir / "a/b", dir / "a/link");
    EXPECT_FALSE(platform::create_directory(dir / "a/link"));

    auto entries = list_directory(dir / "a");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].name, "b");
    EXPECT_EQ((*entries)[0].kind, EntryKind::Directory);
    EXPECT_EQ((*entries)[1].name, "link");
    EXPECT_EQ((*entries)[1].kind, EntryKind::Link);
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
