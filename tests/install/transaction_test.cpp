/*
 * Tests run_transaction, recover_transaction, lock_launcher and lock_and_recover against a
 * generated game folder. The Transaction fixture builds the game, inspects the client and
 * snapshots the tree; tests then compare the tree after a run with an expected snapshot.
 * at_first_operation_where runs an action once its condition first holds during a run, which lets
 * tests change files in the middle of a transaction. The Recovery tests build a leftover
 * transaction folder by hand in a fresh game through run_leftovers. They check that recovery
 * either restores the original tree or refuses and leaves everything as it found it.
 */
#include "install/transaction.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>

#include "config_data/data_digest.hpp"
#include "core/hash.hpp"
#include "core/path_text.hpp"
#include "game/client.hpp"
#include "install/journal.hpp"
#include "install/state.hpp"
#include "platform/files.hpp"
#include "support/child_process.hpp"
#include "support/running_game.hpp"
#include "support/temp_dir.hpp"
#include "support/transaction_fixture.hpp"
#include "support/tree_snapshot.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

// This package's version folder does not exist yet, so the plan has to create it, and the journal
// lists it under created_folders.
const std::string kNewPackage = "mods/1.28.0.0/marivento.maps_2.0.mtmod";
// A package that make_transaction_game puts in place; radio_bytes reads its bytes from a fresh
// copy.
const std::string kRadioPackage = "mods/1.27.0.1/marivento.radio_1.0.mtmod";

using test::at_first_operation_where;

class Transaction : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = dir_ / "game";
        test::make_transaction_game(root_);
        auto client = test::inspect_test_client(root_);
        ASSERT_TRUE(client) << client.error().full_text();
        client_ = *client;
        // The test's own file access goes through the standard library, which
        // knows no verbatim root ("\\?\C:\…").
        root_ = platform::plain_path(client_.root);
        // The snapshot is taken after root_ switches to the plain form, so later snapshots use the
        // same paths.
        before_ = test::snapshot_tree(root_);
    }
    // Arms the fault at operation 0 after every test, so no hook set by at_first_operation_where
    // reaches the next test.
    void TearDown() override { arm_fault_at_operation(0); }

    // With no name this is the transaction folder itself.
    fs::path tx(std::string_view name = {}) const {
        return name.empty() ? root_ / kTransactionDir : root_ / kTransactionDir / name;
    }
    // Uses symlink_status, so a link counts as present even when its target is not.
    bool exists(const fs::path& path) const { return fs::exists(fs::symlink_status(path)); }
    void expect_tree(const test::Tree& expected) const {
        EXPECT_EQ(test::tree_difference(expected, test::snapshot_tree(root_)), "");
    }
    // The tree outside the transaction folder.
    test::Tree tree_outside() const {
        auto tree = test::snapshot_tree(root_);
        // Snapshot keys are relative paths, so a prefix match on kTransactionDir drops the folder
        // and everything in it.
        std::erase_if(tree, [](auto& item) { return item.first.starts_with(kTransactionDir); });
        return tree;
    }
    void write(const std::string& rel, std::string_view bytes) const { test::write_file(root_ / rel, bytes); }
    test::Tree with_file(test::Tree tree, const std::string& rel, std::string bytes) const {
        // Adds a directory entry for each parent first: "a/b/c.txt" adds "a" and "a/b".
        // try_emplace keeps entries that already exist.
        for (auto slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1))
            tree.try_emplace(rel.substr(0, slash), test::TreeEntry{'d', {}});
        tree[rel] = test::TreeEntry{'f', std::move(bytes)};
        return tree;
    }

    test::TempDir dir_;
    fs::path root_;
    GameClient client_;
    test::Tree before_;
};

TEST_F(Transaction, AppliesEveryKindOfOperation) {
    auto plan = test::transaction_plan();
    // On success the tree equals the plan applied to the starting snapshot, and the transaction
    // folder is gone.
    auto done = run_transaction(client_, plan.ops, plan.owners, false);
    ASSERT_TRUE(done) << done.error().full_text();
    expect_tree(test::apply_to_tree(before_, plan.ops));
    EXPECT_FALSE(exists(tx()));
}

TEST_F(Transaction, JournalsEveryOperationBeforeTheFirstMove) {
    auto plan = test::transaction_plan();
    auto data_hash = hash_data(root_ / "mods/configs/marivento/radio", true);
    ASSERT_TRUE(data_hash);
    std::string journal_text;
    // Reads the journal the first time it exists during the run, before any file is moved.
    at_first_operation_where([&] { return exists(tx("journal.json")); },
                             [&] { journal_text = test::read_file(tx("journal.json")); });
    ASSERT_TRUE(run_transaction(client_, plan.ops, plan.owners, false));
    auto journal = parse_journal(journal_text);
    ASSERT_TRUE(journal) << journal_text;
    // Schema 2 here. The empty plan below writes schema 1, and Recovery refuses a data_owner in a
    // schema 1 journal.
    EXPECT_EQ(journal->schema, 2u);
    ASSERT_EQ(journal->operations.size(), 6u);
    // A deletion records the hash of the current file and no new hash.
    auto& gone = journal->operations[0];
    EXPECT_EQ(gone.destination, "mods/1.27.0.1/marivento.gone_1.0.mtmod");
    EXPECT_EQ(gone.old_hash, sha256_hex(before_.at(gone.destination).bytes));
    EXPECT_FALSE(gone.new_hash);
    // A new file records only its new hash, its slot, and the folder it had to create.
    auto& maps = journal->operations[2];
    EXPECT_EQ(maps.destination, kNewPackage);
    EXPECT_EQ(maps.slot, 2u);
    EXPECT_FALSE(maps.old_hash);
    EXPECT_EQ(maps.new_hash, sha256_hex(*plan.ops.at(kNewPackage)));
    EXPECT_EQ(maps.created_folders, std::vector<std::string>{"mods/1.28.0.0"});
    // The data deletion is a directory whose old hash is hash_data of that directory, taken before
    // the run.
    auto& data = journal->operations[3];
    EXPECT_TRUE(data.directory);
    EXPECT_EQ(data.data_owner, "marivento.radio");
    EXPECT_EQ(data.old_hash, *data_hash);
    EXPECT_FALSE(journal->operations[4].directory);
}

// Once "committed" is written the change is whole: a transaction folder that
// will not go is no failure of the change, and the next recovery removes it.
TEST_F(Transaction, AFolderThatWillNotGoAfterTheCommitIsLeftToRecovery) {
    auto plan = test::transaction_plan();
    bool committed = false;
    // The folder's own removal comes last, once it is empty: a file put there
    // then makes it fail, for root too.
    at_first_operation_where(
        [&] {
            // Latched: once "committed" has been seen it stays true, even after the marker is
            // removed.
            committed = committed || exists(tx("committed"));
            return committed && fs::is_empty(tx());
        },
        [&] { test::write_file(tx("stray"), "kept"); });
    auto done = run_transaction(client_, plan.ops, plan.owners, false);
    ASSERT_TRUE(done) << done.error().full_text();
    ASSERT_TRUE(committed);
    ASSERT_TRUE(exists(tx("stray")));
    auto applied = test::apply_to_tree(before_, plan.ops);
    EXPECT_EQ(test::tree_difference(applied, tree_outside()), "");

    auto recovered = recover_transaction(client_);
    ASSERT_TRUE(recovered) << recovered.error().full_text();
    EXPECT_FALSE(exists(tx()));
    expect_tree(applied);
}

TEST_F(Transaction, EmptyPlanAndMissingDeletionsChangeNothing) {
    std::string journal_text;
    at_first_operation_where([&] { return exists(tx("journal.json")); },
                             [&] { journal_text = test::read_file(tx("journal.json")); });
    ASSERT_TRUE(run_transaction(client_, {}, {}, false));
    // An empty plan still writes a journal, and the exact text fixes its layout and key order.
    EXPECT_EQ(journal_text, "{\n  \"schema\": 1,\n  \"committed\": false,\n  \"operations\": []\n}");
    expect_tree(before_);

    // Deleting a file that is not there is journaled with neither hash and changes nothing.
    FileOps missing{{"mods/1.27.0.1/marivento.none_1.0.mtmod", std::nullopt}};
    at_first_operation_where([&] { return exists(tx("journal.json")); },
                             [&] { journal_text = test::read_file(tx("journal.json")); });
    ASSERT_TRUE(run_transaction(client_, missing, {}, false));
    auto journal = parse_journal(journal_text);
    ASSERT_TRUE(journal);
    ASSERT_EQ(journal->operations.size(), 1u);
    EXPECT_FALSE(journal->operations[0].old_hash);
    EXPECT_FALSE(journal->operations[0].new_hash);
    expect_tree(before_);
}

TEST_F(Transaction, RefusesMoreThan2048OperationsWithoutLeavingAFolder) {
    FileOps ops;
    // Indices 0 to 2048 make 2 049 operations. They are refused before any folder is created, so
    // the tree stays as it was.
    for (int i = 0; i <= 2048; ++i) ops[fmt::format("mods/1.27.0.1/m{:04}.mtmod", i)] = std::nullopt;
    auto done = run_transaction(client_, ops, {}, false);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().full_text(), "Слишком большой план операций");
    expect_tree(before_);
}

TEST_F(Transaction, RefusesPlansThatRecoveryWouldRefuse) {
    struct Case {
        const char* name;
        FileOps ops;
        DataOwners owners;
        std::string message;
    };
    // A plan is checked by the same rules recovery uses on a journal, and each refusal leaves the
    // tree untouched.
    std::vector<Case> cases = {
        {"a file outside packages", {{"mods/configs/other/settings.json", "x"}}, {}, "Неверная операция восстановления"},
        {"writing owned data",
         {{"mods/configs/marivento/radio.json", "{}"}},
         {{"mods/configs/marivento/radio.json", "marivento.radio"}},
         "Запись пользовательских данных не разрешена"},
        {"data of another mod",
         {{"mods/configs/marivento/radiox", std::nullopt}},
         {{"mods/configs/marivento/radiox", "marivento.radio"}},
         "Путь данных mods/configs/marivento/radiox не принадлежит моду marivento.radio"},
        {"a path with ..", {{"mods/../x.mtmod", "x"}}, {}, "Недопустимый путь: mods/../x.mtmod"},
    };
    for (auto& c : cases) {
        auto done = run_transaction(client_, c.ops, c.owners, false);
        ASSERT_FALSE(done) << c.name;
        EXPECT_EQ(done.error().short_text(), c.message) << c.name;
        expect_tree(before_);
    }
}

TEST_F(Transaction, AFileThatAppearsOrChangesBeforeItsMoveStopsAndRestores) {
    struct Case {
        std::string path;
        std::string message;
    };
    // The first case creates a file where none existed; the second changes an existing data file.
    // Both happen after the journal is written and before the move.
    for (auto& c : {Case{kNewPackage, "Файл появился во время установки"},
                    Case{"mods/configs/marivento/radio/history.txt", "Файл изменился во время установки"}}) {
        auto plan = test::transaction_plan();
        at_first_operation_where([&] { return exists(tx("journal.json")); }, [&] { write(c.path, "theirs"); });
        auto done = run_transaction(client_, plan.ops, plan.owners, false);
        ASSERT_FALSE(done) << c.path;
        EXPECT_EQ(done.error().full_text(), c.message);
        // The run restores everything else and leaves the user's file in place.
        expect_tree(with_file(before_, c.path, "theirs"));
        // Restores the fixture for the next case: removes the injected file, puts back the
        // original if there was one, and removes the new version folder.
        fs::remove(root_ / c.path);
        if (before_.contains(c.path)) write(c.path, before_.at(c.path).bytes);
        fs::remove_all(root_ / "mods/1.28.0.0");
    }
}

TEST_F(Transaction, NeverReplacesAFileThatAppearsAfterTheMoveAside) {
    auto plan = test::transaction_plan();
    const std::string state(kStatePath);
    // The injection happens once the backup old-5 exists, so the state file has already been moved
    // aside when the user's file appears at its path.
    at_first_operation_where([&] { return exists(tx("old-5")); }, [&] { write(state, "theirs"); });
    auto done = run_transaction(client_, plan.ops, plan.owners, false);
    ASSERT_FALSE(done);
    // Roll-back will not overwrite that file, so it stops and keeps the journal. The message ends
    // with the file's native path.
    EXPECT_EQ(done.error().full_text(),
              "Файл появился во время установки. Восстановление требует внимания: Файл изменён после сбоя. "
              "Сохраните его отдельно: " +
                  path_to_utf8((client_.root / state).make_preferred()));
    EXPECT_EQ(test::read_file(root_ / state), "theirs");
    EXPECT_TRUE(exists(tx("journal.json")));

    // Once the user has put the file away, recovery finishes the roll-back.
    fs::remove(root_ / state);
    ASSERT_TRUE(recover_transaction(client_));
    expect_tree(before_);
}

TEST_F(Transaction, OneProcessHoldsTheLauncherLock) {
    // A helper process takes the lock and prints "locked". While it holds the lock, this process
    // cannot take it.
    auto holder = test::ChildProcess::helper("hold_launcher_lock", {root_.string()});
    ASSERT_EQ(holder.read_line(), "locked");
    auto second = lock_launcher(client_);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().short_text(), "Эта папка уже изменяется другим экземпляром TRV Zode");
    // Beneath the short message the error keeps at least one more message.
    EXPECT_GE(second.error().messages.size(), 2u);
    auto recovered = lock_and_recover(client_, false);
    ASSERT_FALSE(recovered);
    EXPECT_EQ(recovered.error().short_text(), "Эта папка уже изменяется другим экземпляром TRV Zode");
    // Once the helper has exited with status 0, the lock can be taken again.
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_TRUE(lock_launcher(client_));
}

// --- Recovery of a transaction folder left behind ---

struct Leftover {
    const char* name;
    std::function<void(const fs::path& root, const fs::path& tx)> make;
    // "{root}/FILE" at its end stands for the file's path, written as the
    // system writes one; empty: recovery succeeds.
    std::string message;
};

// Serialises a journal with the given schema and operations; every other field keeps its default.
std::string journal_of(std::uint32_t schema, const std::vector<Operation>& operations) {
    Journal journal;
    journal.schema = schema;
    journal.operations = operations;
    return write_journal(journal);
}

// Slot defaults to 0, so the backup in these cases is named old-0.
Operation operation(std::string destination, std::optional<std::string> old_hash,
                    std::optional<std::string> new_hash, std::uint64_t slot = 0) {
    Operation op;
    op.destination = std::move(destination);
    op.old_hash = std::move(old_hash);
    op.new_hash = std::move(new_hash);
    op.slot = slot;
    return op;
}

const std::string kOtherPackage = "mods/1.27.0.1/marivento.other_2.0.mtmod";

// The cases hash these bytes against each fresh game, which relies on make_transaction_game
// writing the same bytes every time.
std::string radio_bytes() {
    test::TempDir dir;
    test::make_transaction_game(dir / "game");
    return test::read_file(dir / "game" / kRadioPackage);
}

// Each case gets a fresh game folder, its leftover, and one recovery.
void run_leftovers(const std::vector<Leftover>& cases) {
    for (auto& c : cases) {
        test::TempDir dir;
        test::make_transaction_game(dir / "game");
        auto client = inspect_client(dir / "game");
        ASSERT_TRUE(client);
        const fs::path root = platform::plain_path(client->root);
        auto before = test::snapshot_tree(root);
        fs::path t = root / kTransactionDir;
        fs::create_directories(t);
        c.make(root, t);
        auto left = test::snapshot_tree(root);
        // Recovery runs exactly once per case, on a leftover built by c.make.
        auto recovered = recover_transaction(*client);
        if (c.message.empty()) {
            ASSERT_TRUE(recovered) << c.name << ": " << recovered.error().full_text();
            // On success the tree is back to its original state, and a second recovery with
            // nothing left over also succeeds.
            EXPECT_EQ(test::tree_difference(before, test::snapshot_tree(root)), "") << c.name;
            EXPECT_TRUE(recover_transaction(*client)) << c.name;
        } else {
            ASSERT_FALSE(recovered) << c.name;
            std::string message = c.message;
            // "{root}/" is 7 bytes, so the rest is the relative path. It is joined under the
            // client root and written in native form, replacing the placeholder.
            if (auto at = message.find("{root}/"); at != std::string::npos)
                message.replace(at, std::string::npos,
                                path_to_utf8((client->root / path_from_utf8(message.substr(at + 7))).make_preferred()));
            EXPECT_EQ(recovered.error().short_text(), message) << c.name;
            // On refusal the leftover folder and the rest of the tree are left exactly as they
            // were.
            EXPECT_EQ(test::tree_difference(left, test::snapshot_tree(root)), "") << c.name;
        }
    }
}

TEST(Recovery, RefusesWhatItCannotIdentifyAndKeepsTheFolder) {
    const std::string radio = radio_bytes();
    auto journal = [](const fs::path& t, const std::string& text) { test::write_file(t / "journal.json", text); };
    run_leftovers({
        {"a journal above 2 MiB", [&](auto&, auto& t) { journal(t, std::string(2'097'153, ' ')); },
         "Повреждён журнал восстановления"},
        {"schema 3", [&](auto&, auto& t) { journal(t, journal_of(3, {})); }, "Повреждён журнал восстановления"},
        {"a text file outside the launcher folder",
         [&](auto&, auto& t) {
             journal(t, journal_of(1, {operation("mods/configs/other/settings.json", std::nullopt, "x")}));
         },
         "Неверная операция восстановления"},
        {"one slot twice",
         [&](auto&, auto& t) {
             journal(t, journal_of(1, {operation(kRadioPackage, std::nullopt, "x", 1),
                                       operation(kOtherPackage, std::nullopt, "y", 1)}));
         },
         "Неверная операция восстановления"},
        {"slot 2048",
         [&](auto&, auto& t) { journal(t, journal_of(1, {operation(kRadioPackage, std::nullopt, "x", 2048)})); },
         "Неверная операция восстановления"},
        {"data owner in schema 1",
         [&](auto&, auto& t) {
             auto op = operation("mods/configs/marivento/radio.json", "x", std::nullopt);
             op.data_owner = "marivento.radio";
             journal(t, journal_of(1, {op}));
         },
         "Неверная операция удаления данных"},
        {"a changed backup",
         [&](auto&, auto& t) {
             // The backup old-0 no longer hashes to the recorded old hash.
             journal(t, journal_of(1, {operation(kRadioPackage, sha256_hex(radio), "x")}));
             test::write_file(t / "old-0", "not the radio");
         },
         "Резервная копия изменилась"},
        {"neither original nor backup",
         [&](auto&, auto& t) {
             // The recorded old hash matches neither the file in place nor any backup.
             journal(t, journal_of(1, {operation(kRadioPackage, sha256_hex("elsewhere"), std::nullopt)}));
         },
         "Отсутствует исходный файл и резервная копия"},
        {"somebody else's file",
         [&](auto&, auto& t) { journal(t, journal_of(1, {operation(kOtherPackage, std::nullopt, sha256_hex("ours"))})); },
         "Нельзя удалить чужой файл при восстановлении"},
        {"a user's edit after the crash",
         [&](const fs::path& root, const fs::path& t) {
             journal(t, journal_of(1, {operation(kRadioPackage, sha256_hex(radio), sha256_hex("new"))}));
             // The original is moved aside, and the file in its place matches neither recorded
             // hash.
             fs::rename(root / kRadioPackage, t / "old-0");
             test::write_file(root / kRadioPackage, "edited by the user");
         },
         "Файл изменён после сбоя. Сохраните его отдельно: {root}/" + kRadioPackage},
    });
}

TEST(Recovery, FinishesWhatItCanIdentify) {
    const std::string radio = radio_bytes();
    run_leftovers({
        {"an empty transaction folder", [](auto&, auto&) {}, ""},
        {"only a staged file", [](auto&, auto& t) { test::write_file(t / "new-0", "staged"); }, ""},
        {"an unfinished journal",
         [](auto&, auto& t) {
             test::write_file(t / "new-0", "staged");
             // A partly written journal.json.tmp counts as no journal at all.
             test::write_file(t / "journal.json.tmp", "{\"schema\": 1, \"comm");
         },
         ""},
        {"a committed transaction",
         [&](auto&, auto& t) {
             // Once committed, the new file stays and only the backup is removed; the tree then
             // equals the original, because the radio bytes are the new hash.
             test::write_file(t / "journal.json",
                              journal_of(1, {operation(kRadioPackage, sha256_hex("older"), sha256_hex(radio))}));
             test::write_file(t / "old-0", "older");
             test::write_file(t / "committed", "1");
         },
         ""},
        {"a replacement done",
         [&](const fs::path& root, const fs::path& t) {
             test::write_file(t / "journal.json",
                              journal_of(1, {operation(kRadioPackage, sha256_hex(radio), sha256_hex("new"))}));
             // Without the commit marker, the replacement is rolled back from old-0.
             fs::rename(root / kRadioPackage, t / "old-0");
             test::write_file(root / kRadioPackage, "new");
         },
         ""},
        {"a new file placed in a new folder",
         [&](const fs::path& root, const fs::path& t) {
             auto op = operation(kNewPackage, std::nullopt, sha256_hex("new"));
             // Rolling back removes the new file and the folder created for it.
             op.created_folders = {"mods/1.28.0.0"};
             test::write_file(t / "journal.json", journal_of(1, {op}));
             test::write_file(root / kNewPackage, "new");
         },
         ""},
    });
}

TEST_F(Transaction, LockAndRecoverRechecksTheClientFirst) {
    fs::create_directories(tx());
    test::write_file(tx("new-0"), "staged");
    // version.xml now names another game version. The client is checked again before recovery
    // starts, so the staged file stays where it is.
    write("version.xml", "<version.xml><version>v.1.28.0.0 #1</version></version.xml>");
    auto recovered = lock_and_recover(client_, false);
    ASSERT_FALSE(recovered);
    EXPECT_EQ(recovered.error().full_text(), "Версия игры изменилась. Обновите сведения о клиенте");
    EXPECT_TRUE(exists(tx("new-0")));
}

}  // namespace
}  // namespace zode

namespace zode {
namespace {

// A caller that skipped recovery: the leftover journal is never replaced, and
// the failure's recovery rolls the leftover back whole.
TEST_F(Transaction, NeverWritesOverALeftoverJournal) {
    // Builds by hand the same uncommitted replacement as "a replacement done".
    const std::string radio = before_.at(kRadioPackage).bytes;
    Journal leftover;
    leftover.operations.push_back(operation(kRadioPackage, sha256_hex(radio), sha256_hex("new")));
    test::write_file(tx("journal.json"), write_journal(leftover));
    fs::rename(root_ / kRadioPackage, tx("old-0"));
    write(kRadioPackage, "new");

    FileOps ops{{"mods/1.27.0.1/marivento.gone_1.0.mtmod", std::nullopt}};
    auto done = run_transaction(client_, ops, {}, false);
    ASSERT_FALSE(done);
    // The run fails, and the tree afterwards equals the original, so the leftover's replacement
    // was undone as well.
    expect_tree(before_);
}

}  // namespace
}  // namespace zode
