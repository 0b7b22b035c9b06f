#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "game/client.hpp"
#include "install/transaction.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/transaction_fixture.hpp"
#include "support/tree_snapshot.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

// Runs the transaction or the recovery in a child of the helper that ends
// abruptly before its n-th mutating file operation (never with n = 0); gives
// the child's exit code.
class Runner {
public:
    int run(const char* what, const fs::path& root, std::uint64_t n) {
        server_.write(fmt::format("{} {} {}\n", what, root.string(), n));
        return std::stoi(server_.read_line());
    }

private:
    test::ChildProcess server_ = test::ChildProcess::helper("txn_server");
};

// A scratch folder in memory when the system has one: the loop runs hundreds of
// transactions, and what it checks does not depend on the disk.
class ScratchDir {
public:
    ScratchDir() {
        fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        path_ = test::make_unique_dir(base, "zode-crash-");
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path operator/(const char* name) const { return path_ / name; }

private:
    fs::path path_;
};

// Recovery in this process, to its end.
void recover_fully(const fs::path& root) {
    auto client = inspect_client(root);
    ASSERT_TRUE(client) << client.error().full_text();
    auto lock = lock_launcher(*client);
    ASSERT_TRUE(lock) << lock.error().full_text();
    auto recovered = recover_transaction(*client);
    ASSERT_TRUE(recovered) << recovered.error().full_text();
}

void copy_tree(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// The fixture transaction is cut short at each of its file operations in turn;
// the recovery of each leftover is cut short at each of its own operations and
// then run to its end. Every end state is the whole tree exactly as before or
// exactly as after, and a second recovery changes nothing.
TEST(TransactionCrash, EveryCrashOfTheTransactionOrItsRecoveryEndsBeforeOrAfter) {
    ScratchDir dir;
    const fs::path pristine = dir / "pristine", crashed = dir / "crashed", root = dir / "game";
    test::make_transaction_game(pristine);
    const auto before = test::snapshot_tree(pristine);
    const auto after = test::apply_to_tree(before, test::transaction_plan().ops);
    ASSERT_NE(before, after);

    Runner runner;
    bool committed_seen = false;
    std::uint64_t n = 1, recoveries = 0;
    for (;; ++n) {
        copy_tree(pristine, root);
        int applied = runner.run("apply", root, n);
        if (applied == 0) {
            EXPECT_EQ(test::tree_difference(after, test::snapshot_tree(root)), "");
            break;
        }
        ASSERT_EQ(applied, kCrashExitCode) << "transaction cut at " << n;
        copy_tree(root, crashed);

        std::optional<bool> rolled_forward;
        for (std::uint64_t m = 1;; ++m, ++recoveries) {
            copy_tree(crashed, root);
            int recovered = runner.run("recover", root, m);
            ASSERT_TRUE(recovered == 0 || recovered == kCrashExitCode) << n << "/" << m;
            if (recovered != 0) {
                ASSERT_NO_FATAL_FAILURE(recover_fully(root)) << n << "/" << m;
            }
            auto tree = test::snapshot_tree(root);
            bool is_after = tree == after;
            ASSERT_TRUE(is_after || tree == before)
                << "transaction cut at " << n << ", recovery at " << m << ":\n"
                << test::tree_difference(before, tree) << "against after:\n"
                << test::tree_difference(after, tree);
            if (!rolled_forward) rolled_forward = is_after;
            ASSERT_EQ(*rolled_forward, is_after) << n << "/" << m;
            if (recovered == 0) {
                ASSERT_NO_FATAL_FAILURE(recover_fully(root));
                ASSERT_EQ(test::snapshot_tree(root), tree) << n;
                break;
            }
        }
        // Once committed, every later cut rolls forward.
        if (committed_seen) {
            ASSERT_TRUE(*rolled_forward) << n;
        }
        committed_seen = committed_seen || *rolled_forward;
    }
    EXPECT_TRUE(committed_seen);
    EXPECT_GT(n, 20u);
    std::printf("transaction cut at %llu points, recoveries cut %llu times\n", static_cast<unsigned long long>(n - 1),
                static_cast<unsigned long long>(recoveries));
}

}  // namespace
}  // namespace zode
