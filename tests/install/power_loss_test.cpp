#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "game/client.hpp"
#include "install/transaction.hpp"
#include "support/disk_recorder.hpp"
#include "support/file_rules.hpp"
#include "support/running_game.hpp"
#include "support/temp_dir.hpp"
#include "support/transaction_fixture.hpp"
#include "support/tree_snapshot.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::CutMode;
using test::DiskImage;
using test::DiskRecorder;

Status run_power_fixture(const fs::path& root, const test::TransactionPlan& plan) {
    auto client = ZODE_TRY(test::inspect_test_client(root));
    auto lock = ZODE_TRY(lock_launcher(client));
    return run_transaction(client, plan.ops, plan.owners, false);
}

// A game folder and the transaction run in it.
struct Fixture {
    const char* name;
    void (*make)(const fs::path&);
    test::TransactionPlan (*plan)();
};

const Fixture kFixtures[] = {
    {"update", test::make_transaction_game, test::transaction_plan},
    // The launcher's own folders are made by this run: nothing may rest on them before they are durable.
    {"first install", test::make_first_install_game, test::first_install_plan},
};

const std::string kLockPath = fmt::format("{}/launcher.lock", kLauncherDir);

// Whoever takes the folder makes the launcher's folder and launcher.lock
// first; whether the lock file itself survived a cut does not matter.
test::Tree as_compared(test::Tree tree) {
    for (auto slash = kLauncherDir.find('/'); slash != std::string_view::npos; slash = kLauncherDir.find('/', slash + 1))
        tree.try_emplace(std::string(kLauncherDir.substr(0, slash)), test::TreeEntry{'d', {}});
    tree.try_emplace(std::string(kLauncherDir), test::TreeEntry{'d', {}});
    tree.erase(kLockPath);
    return tree;
}

Status recover_folder(const fs::path& root) { return lock_and_recover(ZODE_TRY(test::inspect_test_client(root)), false); }

struct Variant {
    const char* name;
    DiskRecorder::Options options;
    // A file whose removal fails while the transaction runs, as a failing disk's would.
    const char* failing_removal = nullptr;
};

struct Counts {
    std::size_t cuts = 0, states = 0, recovery_cuts = 0, recovery_states = 0, disks = 0;
};

// The fixture transaction recorded once; every prefix of its changes, cut as
// `mode` says, is recovered, and every prefix of that recovery is cut the same
// way and recovered to its end. A power cut leaves every state the recorder
// allows (unflushed changes reaching the disk out of order). Every end is the
// tree exactly as before or as after, the same for every cut of one recovery;
// once a cut's state with nothing unflushed kept ends after (the commit is
// durable), every state of it and of every later cut does; and a power cut
// after the transaction returned needs no recovery at all.
class Sweep {
public:
    Sweep(const fs::path& dir, const Fixture& fixture, const Variant& variant, CutMode mode)
        : dir_(dir), fixture_(fixture), variant_(variant), mode_(mode) {
        fs::remove_all(pristine());
        fixture.make(pristine());
        before_ = as_compared(test::snapshot_tree(pristine()));
        after_ = test::apply_to_tree(before_, fixture.plan().ops);
    }

    void run(Counts& counts) {
        fs::remove_all(work());
        fs::copy(pristine(), work(), fs::copy_options::recursive);
        auto options = variant_.options;
        if (variant_.failing_removal) options.fail_unlink_of = variant_.failing_removal;
        DiskRecorder recorder(work(), options);
        auto done = run_power_fixture(work(), fixture_.plan());
        recorder.stop();
        ASSERT_TRUE(done) << done.error().full_text();
        auto finished = as_compared(test::snapshot_tree(work()));
        if (!variant_.failing_removal) {
            ASSERT_EQ(test::tree_difference(after_, finished), "");
        }
        recorder.disk(recorder.changes(), CutMode::Kill).write(image_dir());
        ASSERT_EQ(test::tree_difference(finished, as_compared(test::snapshot_tree(image_dir()))), "")
            << "the recorder's own model";

        bool after_seen = false;
        for (std::size_t n = 0; n <= recorder.changes(); ++n, ++counts.cuts) {
            auto images = states(recorder, n);
            for (std::size_t k = 0; k < images.size(); ++k, ++counts.states) {
                auto ended = settle(images[k], counts);
                ASSERT_TRUE(ended) << where(recorder, n, k) << ":\n" << ended.error();
                if (after_seen) {
                    ASSERT_TRUE(*ended) << where(recorder, n, k) << ": rolled back a committed transaction";
                }
                if (k == 0) after_seen = after_seen || *ended;
            }
        }
        // A reported success is never turned back; a clean one leaves nothing to recover.
        auto ends = states(recorder, recorder.changes());
        for (std::size_t k = 0; k < ends.size(); ++k) {
            auto ended = settle(ends[k], counts);
            ASSERT_TRUE(ended) << where(recorder, recorder.changes(), k) << ":\n" << ended.error();
            EXPECT_TRUE(*ended) << where(recorder, recorder.changes(), k) << ": a reported success rolled back";
            if (variant_.failing_removal) continue;
            image_of(ends[k]);
            EXPECT_EQ(test::tree_difference(after_, as_compared(test::snapshot_tree(image_dir()))), "")
                << where(recorder, recorder.changes(), k) << ": the finished transaction is not all on the disk";
        }
        counts.disks += ends_.size();
    }

private:
    fs::path pristine() const { return dir_ / "pristine"; }
    fs::path work() const { return dir_ / "work"; }
    fs::path image_dir() const { return dir_ / "image"; }

    std::string where(const DiskRecorder& recorder, std::size_t n, std::size_t state) const {
        return fmt::format("{}, {}, {}: cut after {} of {} changes (last: {}), state {}", fixture_.name, variant_.name,
                           test::cut_mode_name(mode_), n, recorder.changes(), n ? recorder.describe(n - 1) : "none",
                           state);
    }

    std::vector<DiskImage> states(const DiskRecorder& recorder, std::size_t n) const {
        if (mode_ == CutMode::Synced) return recorder.power_cuts(n);
        return {recorder.disk(n, mode_)};
    }

    void image_of(const DiskImage& image) const { image.write(image_dir()); }

    // Recovers `image` to its end: true when it ends as after, false as before.
    std::expected<bool, std::string> end_of(const DiskImage& image) {
        auto key = image.key();
        if (auto it = ends_.find(key); it != ends_.end()) return it->second;
        image_of(image);
        for (int round = 0; round < 2; ++round) {
            DiskRecorder hooks(image_dir(), variant_.options);
            auto recovered = recover_folder(image_dir());
            if (!recovered) return std::unexpected("recovery failed: " + recovered.error().full_text());
        }
        auto tree = as_compared(test::snapshot_tree(image_dir()));
        if (tree != before_ && tree != after_)
            return std::unexpected("against before:\n" + test::tree_difference(before_, tree) + "against after:\n" +
                                   test::tree_difference(after_, tree));
        return ends_[key] = tree == after_;
    }

    // Recovers `image` cut at each of its changes: one end for all of them.
    std::expected<bool, std::string> settle(const DiskImage& image, Counts& counts) {
        auto key = image.key();
        if (auto it = settled_.find(key); it != settled_.end()) return it->second;
        image_of(image);
        DiskRecorder recorder(image_dir(), variant_.options);
        auto recovered = recover_folder(image_dir());
        recorder.stop();
        if (!recovered) return std::unexpected("recovery failed: " + recovered.error().full_text());
        std::optional<bool> first;
        for (std::size_t m = 0; m <= recorder.changes(); ++m, ++counts.recovery_cuts) {
            auto images = states(recorder, m);
            for (std::size_t k = 0; k < images.size(); ++k, ++counts.recovery_states) {
                auto ended = end_of(images[k]);
                if (!ended)
                    return std::unexpected(fmt::format("recovery cut after {} of {} (last: {}), state {}: {}", m,
                                                       recorder.changes(), m ? recorder.describe(m - 1) : "none", k,
                                                       ended.error()));
                if (first && *first != *ended)
                    return std::unexpected(fmt::format("recovery cut after {} ({}), state {}, ends the other way", m,
                                                       m ? recorder.describe(m - 1) : "none", k));
                first = *ended;
            }
        }
        return settled_[key] = *first;
    }

    fs::path dir_;
    Fixture fixture_;
    Variant variant_;
    CutMode mode_;
    test::Tree before_, after_;
    std::map<std::string, bool> ends_, settled_;
};

// Both ways of moving a file: renameat2 with RENAME_NOREPLACE, and the
// link() + unlink() of a file system without it, whose inside (two names for
// one file) is cut like every other change.
const Variant kRename{"rename", {}};
const Variant kLinkAndUnlink{"link+unlink", {.refuse_no_replace = true}};
// The clean-up after the commit stops at once, and the transaction still reports success.
const Variant kCleanUpFails{"rename, journal not removed", {}, "journal.json"};

void sweep_every_cut(const Fixture& fixture, const std::vector<Variant>& variants) {
    test::TempDir dir(test::TempDir::Where::Memory);
    for (const Variant& variant : variants) {
        if (variant.options.refuse_no_replace && !test::no_replace_move_can_fall_back_to_a_link()) continue;
        for (CutMode mode : {CutMode::Kill, CutMode::Synced, CutMode::Torn}) {
            SCOPED_TRACE(fmt::format("{}, {}, {}", fixture.name, variant.name, test::cut_mode_name(mode)));
            Counts counts;
            auto started = std::chrono::steady_clock::now();
            Sweep sweep(dir.path(), fixture, variant, mode);
            sweep.run(counts);
            if (::testing::Test::HasFatalFailure()) return;
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            std::printf("%s, %s, %s: %zu cuts of the transaction (%zu states), %zu of its recoveries (%zu states), "
                        "%zu distinct disks, %lld ms\n",
                        fixture.name, variant.name, test::cut_mode_name(mode), counts.cuts, counts.states,
                        counts.recovery_cuts, counts.recovery_states, counts.disks, static_cast<long long>(ms.count()));
        }
    }
}

TEST(PowerLoss, EveryCutOfTheTransactionOrItsRecoveryEndsBeforeOrAfter) {
    sweep_every_cut(kFixtures[0], {kRename, kLinkAndUnlink});
}

// A game folder the launcher never ran in: the launcher's folders are new.
// The smaller tree also carries the clean-up that fails after the commit.
TEST(PowerLoss, EveryCutOfAFirstInstallOrItsRecoveryEndsBeforeOrAfter) {
    sweep_every_cut(kFixtures[1], {kRename, kLinkAndUnlink, kCleanUpFails});
}

}  // namespace
}  // namespace zode
