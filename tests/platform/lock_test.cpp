#include <gtest/gtest.h>

#include <thread>

#include "platform/lock.hpp"
#include "support/child_process.hpp"
#include "support/links.hpp"
#include "support/temp_dir.hpp"

namespace zode::platform {
namespace {

using test::ChildProcess;
using test::TempDir;

TEST(FileLock, AnotherProcessHoldingItMakesUsBusy) {
    TempDir dir;
    auto path = dir / "launcher.lock";
    auto holder = ChildProcess::helper("hold_lock", {path.string()});
    ASSERT_EQ(holder.read_line(), "locked");

    auto busy = lock_file(path, LockWait::No);
    ASSERT_FALSE(busy);
    EXPECT_TRUE(busy.error().busy);

    // A waiting lock gets it once the holder lets go.
    std::expected<FileLock, LockFailure> waited = std::unexpected(LockFailure{});
    std::thread waiter([&] { waited = lock_file(path, LockWait::Yes); });
    holder.close_input();
    waiter.join();
    ASSERT_TRUE(waited);
    EXPECT_TRUE(waited->held());
    EXPECT_EQ(holder.wait(), 0);

    // And now the helper is the one kept out.
    auto second = ChildProcess::helper("hold_lock", {path.string()});
    EXPECT_EQ(second.read_line(), "busy");
}

TEST(FileLock, TwoHoldersInOneProcessExcludeEachOther) {
    TempDir dir;
    auto path = dir / "refresh.lock";
    auto first = lock_file(path, LockWait::No);
    ASSERT_TRUE(first);
    auto second = lock_file(path, LockWait::No);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().busy);

    FileLock moved = std::move(*first);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(first->held());
    moved.release();
    EXPECT_FALSE(moved.held());
    EXPECT_TRUE(lock_file(path, LockWait::No));
}

TEST(FileLock, ChildrenDoNotInheritIt) {
    TempDir dir;
    auto path = dir / "self-update.lock";
    auto lock = lock_file(path, LockWait::No);
    ASSERT_TRUE(lock);
    // A child started without any closing of descriptors: an inherited lock
    // descriptor would keep the lock held after we let go.
    auto child = ChildProcess::helper("wait_input");
    ASSERT_EQ(child.read_line(), "ready");
    lock->release();
    EXPECT_TRUE(lock_file(path, LockWait::No));
}

TEST(FileLock, RefusesWhatIsNoFile) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    test::make_file_link(dir / "target", dir / "link");
    auto folder = lock_file(dir / "folder", LockWait::No);
    ASSERT_FALSE(folder);
    EXPECT_FALSE(folder.error().busy);
    EXPECT_FALSE(lock_file(dir / "link", LockWait::No));
    EXPECT_FALSE(std::filesystem::exists(dir / "target"));
}

}  // namespace
}  // namespace zode::platform
