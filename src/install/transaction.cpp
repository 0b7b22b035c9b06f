#include "install/transaction.hpp"

#include <unistd.h>

#include <atomic>
#include <future>
#include <set>
#include <utility>
#include <vector>

#include "core/path_text.hpp"
#include "config_data/data_digest.hpp"
#include "config_data/owned_data.hpp"
#include "core/hash.hpp"
#include "game/client.hpp"
#include "platform/checked_files.hpp"
#include "platform/files.hpp"

namespace zode {

namespace fs = std::filesystem;
namespace pf = zode::platform;

namespace {

constexpr std::string_view kJournalName = "journal.json";
// A journal still under this name was never finished: it counts as none.
constexpr std::string_view kJournalTemp = "journal.json.tmp";
constexpr std::string_view kCommittedName = "committed";

constexpr const char* kTooLarge = "Слишком большой план операций";
constexpr const char* kAppeared = "Файл появился во время установки";
constexpr const char* kChanged = "Файл изменился во время установки";
constexpr const char* kJournalCorrupt = "Повреждён журнал восстановления";
constexpr const char* kBackupChanged = "Резервная копия изменилась";
constexpr const char* kBothMissing = "Отсутствует исходный файл и резервная копия";
constexpr const char* kForeign = "Нельзя удалить чужой файл при восстановлении";

// --- Fault injection: one counter, compared on every mutating call. ---

std::atomic<std::uint64_t> g_fault_at{0};
std::atomic<std::uint64_t> g_done{0};

FaultAction& fault_action() {
    static FaultAction action;
    return action;
}

void before_mutation() {
    std::uint64_t n = g_done.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n != g_fault_at.load(std::memory_order_relaxed)) [[likely]]
        return;
    g_fault_at.store(0, std::memory_order_relaxed);
    FaultAction action = std::exchange(fault_action(), {});
    if (!action) ::_exit(kCrashExitCode);
    action();
}

Status make_dirs_counted(const fs::path& path) {
    before_mutation();
    return pf::create_directories(path);
}
Status new_file_counted(const fs::path& path, BytesView bytes) {
    before_mutation();
    return pf::write_new_file_synced(path, bytes);
}
Status move_counted(const fs::path& from, const fs::path& to, bool* exists = nullptr) {
    before_mutation();
    return pf::rename_no_replace(from, to, exists);
}
Status remove_counted(const fs::path& path) {
    before_mutation();
    return pf::remove_entry(path);
}
Status remove_tree_counted(const fs::path& path) {
    before_mutation();
    return pf::remove_tree(path);
}

// --- Paths ---

Result<fs::path> tx_path(const fs::path& root, std::string_view name) {
    return safe_join(root, fmt::format("{}/{}", kTransactionDir, name));
}
std::string slot_name(std::string_view kind, std::uint64_t slot) { return fmt::format("{}-{}", kind, slot); }

bool exists(const pf::EntryInfo& info) { return info.kind != pf::EntryKind::Missing; }

fs::path parent_of(const fs::path& root, std::string_view rel) {
    auto slash = rel.rfind('/');
    return slash == std::string_view::npos ? root : root / std::string(rel.substr(0, slash));
}

// The folders whose entries an operation changes: the destination's, and the
// parent of each folder its move into place creates.
void add_changed_folders(std::set<fs::path>& folders, const fs::path& root, const Operation& op) {
    folders.insert(parent_of(root, op.destination));
    for (auto& folder : op.created_folders) folders.insert(parent_of(root, folder));
}

Status sync_folders(const std::set<fs::path>& folders) {
    for (auto& folder : folders) {
        auto info = ZODE_TRY(pf::entry_info(folder));
        if (info.kind == pf::EntryKind::Directory) ZODE_TRY(pf::sync_directory(folder));
    }
    return {};
}

// Removes the transaction folder. The journal goes first, durably: an
// interruption from then on can only end in the folder's removal, never in a
// roll-back of a committed transaction or a second roll-back.
Status remove_transaction_folder(const fs::path& root, const fs::path& tx) {
    auto journal = ZODE_TRY(tx_path(root, kJournalName));
    if (exists(ZODE_TRY(pf::entry_info(journal)))) {
        ZODE_TRY(remove_counted(journal));
        ZODE_TRY(pf::sync_directory(tx));
    }
    for (auto& entry : ZODE_TRY(pf::list_directory(tx)))
        ZODE_TRY(entry.kind == pf::EntryKind::Directory ? remove_tree_counted(tx / path_from_utf8(entry.name)) : remove_counted(tx / path_from_utf8(entry.name)));
    ZODE_TRY(remove_counted(tx));
    return pf::sync_directory(tx.parent_path());
}

// --- Staging and applying ---

// The folders on the way to `destination` that do not exist yet, outermost first.
Result<std::vector<std::string>> missing_folders(const fs::path& root, std::string_view destination) {
    std::vector<std::string> missing;
    for (std::size_t slash = destination.find('/'); slash != std::string_view::npos;
         slash = destination.find('/', slash + 1)) {
        std::string folder(destination.substr(0, slash));
        if (missing.empty()) {
            auto path = ZODE_TRY(safe_join(root, folder));
            if (exists(ZODE_TRY(pf::entry_info(path)))) continue;
        }
        missing.push_back(std::move(folder));
    }
    return missing;
}

Result<Operation> stage_operation(const fs::path& root, const std::string& destination,
                                  const std::optional<Bytes>& content, const DataOwners& owners, std::uint64_t slot) {
    Operation op;
    op.destination = destination;
    op.slot = slot;
    auto path = ZODE_TRY(safe_join(root, destination));
    if (auto owner = owners.find(destination); owner != owners.end()) {
        ZODE_TRY(validate_data_path(owner->second, destination));
        if (content) return fail("Запись пользовательских данных не разрешена");
        op.data_owner = owner->second;
    }
    auto info = ZODE_TRY(pf::entry_info(path));
    if (op.data_owner) op.directory = info.kind == pf::EntryKind::Directory;
    if (exists(info)) op.old_hash = ZODE_TRY(hash_data(path, op.directory));
    if (content) {
        op.created_folders = ZODE_TRY(missing_folders(root, destination));
        ZODE_TRY(new_file_counted(ZODE_TRY(tx_path(root, slot_name("new", slot))), *content));
    }
    return op;
}

// Moves the old content aside and the new one into place. `touched` is set
// before the first change of this operation.
Status apply_operation(const GameClient& client, bool confirmed, const Operation& op, bool& touched) {
    const fs::path& root = client.root;
    ZODE_TRY(recheck_client(client, confirmed));
    auto path = ZODE_TRY(safe_join(root, op.destination));
    auto info = ZODE_TRY(pf::entry_info(path));
    if (!op.old_hash) {
        if (exists(info)) return fail(kAppeared);
    } else {
        if (!exists(info)) return fail(kChanged);
        auto hash = hash_data(path, op.directory);
        if (!hash) return fail(kChanged, std::move(hash).error());
        if (*hash != *op.old_hash) return fail(kChanged);
        auto backup = ZODE_TRY(tx_path(root, slot_name("old", op.slot)));
        touched = true;
        ZODE_TRY(move_counted(path, backup));
    }
    if (!op.new_hash) return {};
    if (op.data_owner || op.directory) return fail("Неверная операция данных");
    auto slash = op.destination.rfind('/');
    if (slash == std::string::npos) return fail("Неверный путь операции");
    touched = true;
    ZODE_TRY(create_dir_under(root, op.destination.substr(0, slash)));
    auto staged = ZODE_TRY(tx_path(root, slot_name("new", op.slot)));
    bool taken = false;
    if (auto moved = move_counted(staged, path, &taken); !moved) return taken ? fail(kAppeared) : moved;
    return {};
}

// Everything after the transaction folder exists, up to the durable commit
// marker. `touched` gets one flag per operation once the journal is written.
Status stage_and_apply(const GameClient& client, const fs::path& tx, const FileOps& ops, const DataOwners& owners,
                       bool confirmed, std::vector<bool>& touched) {
    const fs::path& root = client.root;
    Journal journal;
    journal.schema = owners.empty() ? 1 : 2;
    if (ops.size() > kMaxJournalOperations) return fail(kTooLarge);
    // The new contents are hashed beside the staging, which mostly waits for the disk.
    auto new_hashes = std::async(std::launch::async, [&ops] {
        std::vector<std::optional<std::string>> hashes;
        hashes.reserve(ops.size());
        for (auto& [destination, content] : ops)
            hashes.push_back(content ? std::optional(sha256_hex(*content)) : std::nullopt);
        return hashes;
    });
    std::uint64_t slot = 0;
    for (auto& [destination, content] : ops)
        journal.operations.push_back(ZODE_TRY(stage_operation(root, destination, content, owners, slot++)));
    auto hashes = new_hashes.get();
    for (std::size_t i = 0; i < hashes.size(); ++i) journal.operations[i].new_hash = std::move(hashes[i]);

    // Never write a journal that recovery would refuse.
    ZODE_TRY(check_journal(journal));
    std::string text = write_journal(journal);
    if (text.size() > kMaxJournalBytes) return fail(kTooLarge);

    auto temp = ZODE_TRY(tx_path(root, kJournalTemp));
    ZODE_TRY(new_file_counted(temp, text));
    // Never over a journal left by someone else: recovery must see that one whole.
    ZODE_TRY(move_counted(temp, ZODE_TRY(tx_path(root, kJournalName))));
    touched.assign(journal.operations.size(), false);
    // The journal and the staged contents beside it, before anything moves.
    ZODE_TRY(pf::sync_directory(tx));

    std::set<fs::path> changed{tx};
    for (std::size_t i = 0; i < journal.operations.size(); ++i) {
        const Operation& op = journal.operations[i];
        add_changed_folders(changed, root, op);
        bool op_touched = false;
        auto applied = apply_operation(client, confirmed, op, op_touched);
        touched[i] = op_touched;
        if (!applied) return applied;
    }
    ZODE_TRY(sync_folders(changed));
    ZODE_TRY(new_file_counted(ZODE_TRY(tx_path(root, kCommittedName)), "1"));
    return pf::sync_directory(tx);
}

// --- Recovery ---

Status remove_created_folders(const fs::path& root, const Operation& op) {
    for (auto folder = op.created_folders.rbegin(); folder != op.created_folders.rend(); ++folder) {
        auto path = safe_join(root, *folder);
        if (!path) return {};  // a link put there is not ours
        auto info = ZODE_TRY(pf::entry_info(*path));
        if (info.kind != pf::EntryKind::Directory || !ZODE_TRY(pf::list_directory(*path)).empty()) return {};
        ZODE_TRY(remove_counted(*path));
    }
    return {};
}

Status roll_back(const fs::path& root, const Operation& op) {
    auto path = ZODE_TRY(safe_join(root, op.destination));
    auto backup = ZODE_TRY(tx_path(root, slot_name("old", op.slot)));
    auto backup_info = ZODE_TRY(pf::entry_info(backup));
    auto info = ZODE_TRY(pf::entry_info(path));

    if (exists(backup_info)) {
        auto hash = hash_data(backup, op.directory);
        if (!hash) return fail(kBackupChanged, std::move(hash).error());
        if (!op.old_hash || *hash != *op.old_hash) return fail(kBackupChanged);
        if (exists(info)) {
            auto current = hash_data(path, op.directory);
            if (!current || (*current != op.new_hash && *current != op.old_hash))
                return fail_f("Файл изменён после сбоя. Сохраните его отдельно: {}", path_to_utf8(path));
            ZODE_TRY(op.directory ? remove_tree_counted(path) : remove_counted(path));
        }
        return move_counted(backup, path);
    }
    if (op.old_hash) {
        // The move aside never happened.
        if (!exists(info)) return fail(kBothMissing);
        auto current = hash_data(path, op.directory);
        if (!current) return fail(kBothMissing, std::move(current).error());
        if (*current != *op.old_hash) return fail(kBothMissing);
        return {};
    }
    if (exists(info)) {
        bool ours = false;
        if (!op.directory && info.kind == pf::EntryKind::File && op.new_hash) {
            auto current = hash_data(path, false);
            ours = current && *current == *op.new_hash;
        }
        if (!ours) return fail(kForeign);
        ZODE_TRY(remove_counted(path));
    }
    return remove_created_folders(root, op);
}

// `touched`, when given and filled, limits the roll-back to the operations this
// process changed under its own journal: the others were never reached, and
// whatever stands at their destinations is not ours to judge.
Status recover(const GameClient& client, const std::vector<bool>* touched) {
    const fs::path& root = client.root;
    auto tx = ZODE_TRY(safe_join(root, kTransactionDir));
    if (!exists(ZODE_TRY(pf::entry_info(tx)))) return {};
    auto journal_path = ZODE_TRY(tx_path(root, kJournalName));
    if (!exists(ZODE_TRY(pf::entry_info(journal_path)))) return remove_transaction_folder(root, tx);

    auto text = pf::read_file_bounded(journal_path, kMaxJournalBytes);
    if (!text) return text.error().problem == pf::OpenProblem::TooLarge ? fail(kJournalCorrupt) : fail(text.error().error);
    auto journal = ZODE_TRY(parse_journal(*text));
    ZODE_TRY(check_journal(journal));

    if (exists(ZODE_TRY(pf::entry_info(ZODE_TRY(tx_path(root, kCommittedName))))))
        return remove_transaction_folder(root, tx);

    std::set<fs::path> changed{tx};
    for (std::size_t i = journal.operations.size(); i-- > 0;) {
        if (touched && i < touched->size() && !(*touched)[i]) continue;
        const Operation& op = journal.operations[i];
        ZODE_TRY(roll_back(root, op));
        add_changed_folders(changed, root, op);
    }
    ZODE_TRY(sync_folders(changed));
    return remove_transaction_folder(root, tx);
}

}  // namespace

void arm_fault_at_operation(std::uint64_t n, FaultAction action) {
    fault_action() = std::move(action);
    g_done.store(0, std::memory_order_relaxed);
    g_fault_at.store(n, std::memory_order_relaxed);
}

std::uint64_t mutating_operations_done() { return g_done.load(std::memory_order_relaxed); }

Result<fs::path> create_dir_under(const fs::path& root, std::string_view rel) {
    auto path = ZODE_TRY(safe_join(root, rel));
    auto created = ZODE_TRY(missing_folders(root, fmt::format("{}/", rel)));
    ZODE_TRY(make_dirs_counted(path));
    // Whatever is put in a new folder is lost with it until its entry is durable.
    std::set<fs::path> parents;
    for (auto& folder : created) parents.insert(parent_of(root, folder));
    ZODE_TRY(sync_folders(parents));
    // A link placed while the folders were made is refused here.
    return safe_join(root, rel);
}

Status write_file_synced(const fs::path& path, BytesView bytes) { return new_file_counted(path, bytes); }

Status run_transaction(const GameClient& client, const FileOps& ops, const DataOwners& owners, bool confirmed) {
    auto made = create_dir_under(client.root, kTransactionDir);
    if (!made) {
        // A folder made but not flushed goes again: nothing is staged in it yet.
        (void)recover(client, nullptr);
        return std::unexpected(std::move(made).error());
    }
    const fs::path& tx = *made;
    std::vector<bool> touched;
    auto done = stage_and_apply(client, tx, ops, owners, confirmed, touched);
    if (done) {
        // The change is whole and durable once "committed" is: a folder that
        // will not go now is finished by the recovery that whoever takes the
        // folder next runs first, and it never turns the change back.
        (void)remove_transaction_folder(client.root, tx);
        return {};
    }
    auto recovered = recover(client, &touched);
    if (recovered) return done;
    return fail(fmt::format("{}. Восстановление требует внимания: {}", done.error().short_text(),
                            recovered.error().short_text()));
}

Status recover_transaction(const GameClient& client) { return recover(client, nullptr); }

Status lock_and_recover(const GameClient& client, bool confirmed) {
    ZODE_TRY(recheck_client(client, confirmed));
    auto lock = ZODE_TRY(lock_launcher(client));
    return recover_transaction(client);
}

Result<bool> transaction_folder_present(const GameClient& client) {
    auto folder = ZODE_TRY(safe_join(client.root, kTransactionDir));
    auto info = ZODE_TRY(platform::entry_info_follow(folder));
    return info.kind != platform::EntryKind::Missing;
}

Status recover_if_interrupted(const GameClient& client, bool confirmed) {
    if (!ZODE_TRY(transaction_folder_present(client))) return {};
    return lock_and_recover(client, confirmed);
}

}  // namespace zode
