#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// Recovery in this process, to its end; what went wrong, empty when nothing did.
std::string recover_fully(const fs::path& root) {
    auto client = inspect_client(root);
    if (!client) return client.error().full_text();
    auto lock = lock_launcher(*client);
    if (!lock) return lock.error().full_text();
    auto recovered = recover_transaction(*client);
    if (!recovered) return recovered.error().full_text();
    return {};
}

void copy_tree(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

struct Trees {
    fs::path pristine;
    test::Tree before, after;
};

// What the transaction cut at one operation and every cut of its recovery ended in.
struct CutOutcome {
    bool finished = false;  // the transaction made fewer operations: it ran to its end
    bool rolled_forward = false;
    std::uint64_t recoveries = 0;
    std::string failure;  // empty when every end state held
};

// The transaction cut before its n-th operation, then its recovery cut at each
// of its own operations in turn and run to its end, in `work`.
CutOutcome sweep_cut(Runner& runner, const Trees& trees, const fs::path& work, std::uint64_t n) {
    CutOutcome out;
    const fs::path root = work / "game", crashed = work / "crashed";
    auto failed = [&](std::string what) {
        out.failure = fmt::format("transaction cut at {}: {}", n, what);
        return out;
    };
    copy_tree(trees.pristine, root);
    const int applied = runner.run("apply", root, n);
    if (applied == 0) {
        out.finished = true;
        if (auto difference = test::tree_difference(trees.after, test::snapshot_tree(root)); !difference.empty())
            return failed("ran to its end and left\n" + difference);
        return out;
    }
    if (applied != kCrashExitCode) return failed(fmt::format("exit code {}", applied));
    copy_tree(root, crashed);

    std::optional<bool> rolled_forward;
    for (std::uint64_t m = 1;; ++m, ++out.recoveries) {
        copy_tree(crashed, root);
        const int recovered = runner.run("recover", root, m);
        if (recovered != 0 && recovered != kCrashExitCode)
            return failed(fmt::format("recovery at {}: exit code {}", m, recovered));
        if (recovered != 0) {
            if (auto error = recover_fully(root); !error.empty())
                return failed(fmt::format("recovery at {}, then to its end: {}", m, error));
        }
        auto tree = test::snapshot_tree(root);
        const bool is_after = tree == trees.after;
        if (!is_after && tree != trees.before)
            return failed(fmt::format("recovery at {}:\n{}against after:\n{}", m,
                                      test::tree_difference(trees.before, tree), test::tree_difference(trees.after, tree)));
        if (!rolled_forward) rolled_forward = is_after;
        if (*rolled_forward != is_after) return failed(fmt::format("recovery at {} ends the other way", m));
        if (recovered == 0) {
            if (auto error = recover_fully(root); !error.empty()) return failed("a second recovery: " + error);
            if (test::snapshot_tree(root) != tree) return failed("a second recovery changed the tree");
            break;
        }
    }
    out.rolled_forward = *rolled_forward;
    return out;
}

// The fixture transaction is cut short at each of its file operations in turn;
// the recovery of each leftover is cut short at each of its own operations and
// then run to its end. Every end state is the whole tree exactly as before or
// exactly as after, and a second recovery changes nothing. The cuts are
// independent: a few workers, each with its own helper and trees, take them
// in turn, since a process start costs most of each (about a second under Wine).
TEST(TransactionCrash, EveryCrashOfTheTransactionOrItsRecoveryEndsBeforeOrAfter) {
    // The loop runs hundreds of transactions; what it checks does not depend on the disk.
    test::TempDir dir(test::TempDir::Where::Memory);
    Trees trees{dir / "pristine", {}, {}};
    test::make_transaction_game(trees.pristine);
    trees.before = test::snapshot_tree(trees.pristine);
    trees.after = test::apply_to_tree(trees.before, test::transaction_plan().ops);
    ASSERT_NE(trees.before, trees.after);

    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    // Every helper starts before any worker opens a file: a child started on
    // Windows inherits each inheritable handle open at that moment (the C
    // library's files are), and would keep another worker's file from removal.
    std::vector<Runner> runners(workers);
    std::atomic<std::uint64_t> next{1};
    std::atomic<std::uint64_t> end{std::numeric_limits<std::uint64_t>::max()};
    std::mutex mutex;
    std::map<std::uint64_t, CutOutcome> outcomes;
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            const fs::path work = dir / fmt::format("worker-{}", w);
            std::uint64_t n = 0;
            try {
                fs::create_directories(work);
                for (n = next++; n <= end; n = next++) {
                    CutOutcome outcome = sweep_cut(runners[w], trees, work, n);
                    std::lock_guard lock(mutex);
                    if (outcome.finished || !outcome.failure.empty()) end = std::min<std::uint64_t>(end, n);
                    outcomes.emplace(n, std::move(outcome));
                }
            } catch (const std::exception& e) {
                std::lock_guard lock(mutex);
                n = std::max<std::uint64_t>(n, 1);
                end = std::min<std::uint64_t>(end, n);
                outcomes.insert_or_assign(n, CutOutcome{.failure = fmt::format("worker {}: {}", w, e.what())});
            }
        });
    }
    for (auto& thread : threads) thread.join();

    bool committed_seen = false;
    std::uint64_t recoveries = 0;
    for (std::uint64_t n = 1; n <= end; ++n) {
        auto it = outcomes.find(n);
        ASSERT_NE(it, outcomes.end()) << "no outcome for the cut at " << n;
        const CutOutcome& outcome = it->second;
        ASSERT_EQ(outcome.failure, "");
        if (outcome.finished) break;
        // Once committed, every later cut rolls forward.
        if (committed_seen) {
            ASSERT_TRUE(outcome.rolled_forward) << n;
        }
        committed_seen = committed_seen || outcome.rolled_forward;
        recoveries += outcome.recoveries;
    }
    ASSERT_TRUE(outcomes.at(end).finished);
    EXPECT_TRUE(committed_seen);
    EXPECT_GT(end, 20u);
    std::printf("transaction cut at %llu points, recoveries cut %llu times, %u workers\n",
                static_cast<unsigned long long>(end - 1), static_cast<unsigned long long>(recoveries), workers);
}

}  // namespace
}  // namespace zode
