#include <gtest/gtest.h>

#include <cstdio>
#include <expected>
#include <map>
#include <string>

#include "game/client.hpp"
#include "install/transaction.hpp"
#include "support/disk_recorder.hpp"
#include "support/file_rules.hpp"
#include "support/temp_dir.hpp"
#include "support/transaction_fixture.hpp"
#include "support/tree_snapshot.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::CutMode;
using test::DiskImage;
using test::DiskRecorder;

Status run_power_fixture(const fs::path& root) {
    auto client = ZODE_TRY(inspect_client(root));
    auto lock = ZODE_TRY(lock_launcher(client));
    auto plan = test::transaction_plan();
    return run_transaction(client, plan.ops, plan.owners, false);
}

Status recover_folder(const fs::path& root) { return lock_and_recover(ZODE_TRY(inspect_client(root)), false); }

struct Variant {
    const char* name;
    DiskRecorder::Options options;
};

struct Counts {
    std::size_t cuts = 0, recovery_cuts = 0, disks = 0;
};

// The fixture transaction recorded once; every prefix of its changes, cut as
// `mode` says, is recovered, and every prefix of that recovery is cut the same
// way and recovered to its end. Every end is the tree exactly as before or as
// after, the same for every cut of one recovery; once a cut ends after, every
// later one does; and a power cut after the transaction returned needs no
// recovery at all.
class Sweep {
public:
    Sweep(const fs::path& dir, const Variant& variant, CutMode mode)
        : dir_(dir), variant_(variant), mode_(mode) {
        fs::remove_all(pristine());
        test::make_transaction_game(pristine());
        before_ = test::snapshot_tree(pristine());
        after_ = test::apply_to_tree(before_, test::transaction_plan().ops);
    }

    void run(Counts& counts) {
        fs::remove_all(work());
        fs::copy(pristine(), work(), fs::copy_options::recursive);
        DiskRecorder recorder(work(), variant_.options);
        auto done = run_power_fixture(work());
        recorder.stop();
        ASSERT_TRUE(done) << done.error().full_text();
        ASSERT_EQ(test::tree_difference(after_, test::snapshot_tree(work())), "");
        recorder.disk(recorder.changes(), CutMode::Kill).write(image_dir());
        ASSERT_EQ(test::tree_difference(after_, test::snapshot_tree(image_dir())), "") << "the recorder's own model";

        bool after_seen = false;
        for (std::size_t n = 0; n <= recorder.changes(); ++n, ++counts.cuts) {
            DiskImage image = recorder.disk(n, mode_);
            auto ended = settle(image, counts);
            ASSERT_TRUE(ended) << where(recorder, n) << ":\n" << ended.error();
            if (after_seen) {
                ASSERT_TRUE(*ended) << where(recorder, n) << ": rolled back after a cut that rolled forward";
            }
            after_seen = after_seen || *ended;
        }
        image_of(recorder.disk(recorder.changes(), mode_));
        EXPECT_EQ(test::tree_difference(after_, test::snapshot_tree(image_dir())), "")
            << where(recorder, recorder.changes()) << ": the finished transaction is not all on the disk";
        counts.disks += ends_.size();
    }

private:
    fs::path pristine() const { return dir_ / "pristine"; }
    fs::path work() const { return dir_ / "work"; }
    fs::path image_dir() const { return dir_ / "image"; }

    std::string where(const DiskRecorder& recorder, std::size_t n) const {
        return fmt::format("{}, {}: cut after {} of {} changes (last: {})", variant_.name, test::cut_mode_name(mode_), n,
                           recorder.changes(), n ? recorder.describe(n - 1) : "none");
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
        auto tree = test::snapshot_tree(image_dir());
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
            auto ended = end_of(recorder.disk(m, mode_));
            if (!ended)
                return std::unexpected(fmt::format("recovery cut after {} of {} (last: {}): {}", m, recorder.changes(),
                                                   m ? recorder.describe(m - 1) : "none", ended.error()));
            if (first && *first != *ended)
                return std::unexpected(fmt::format("recovery cut after {} ({}) ends the other way", m,
                                                   m ? recorder.describe(m - 1) : "none"));
            first = *ended;
        }
        return settled_[key] = *first;
    }

    fs::path dir_;
    Variant variant_;
    CutMode mode_;
    test::Tree before_, after_;
    std::map<std::string, bool> ends_, settled_;
};

// Both ways of moving a file: renameat2 with RENAME_NOREPLACE, and the
// link() + unlink() of a file system without it, whose inside (two names for
// one file) is cut like every other change.
const Variant kVariants[] = {
    {"rename", {}},
    {"link+unlink", {.refuse_no_replace = true}},
};

TEST(PowerLoss, EveryCutOfTheTransactionOrItsRecoveryEndsBeforeOrAfter) {
    test::TempDir dir(test::TempDir::Where::Memory);
    for (const Variant& variant : kVariants) {
        if (variant.options.refuse_no_replace && !test::no_replace_move_can_fall_back_to_a_link()) continue;
        for (CutMode mode : {CutMode::Kill, CutMode::Synced, CutMode::Torn}) {
            SCOPED_TRACE(fmt::format("{}, {}", variant.name, test::cut_mode_name(mode)));
            Counts counts;
            Sweep sweep(dir.path(), variant, mode);
            sweep.run(counts);
            if (HasFatalFailure()) return;
            std::printf("%s, %s: %zu cuts of the transaction, %zu of its recoveries, %zu distinct disks\n",
                        variant.name, test::cut_mode_name(mode), counts.cuts, counts.recovery_cuts, counts.disks);
        }
    }
}

}  // namespace
}  // namespace zode
