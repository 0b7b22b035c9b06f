#pragma once

// Every change to a game folder is one journaled transaction: new contents are
// staged and flushed, the planned moves journaled, old contents moved aside and
// new ones into place, then a commit marker written. Whoever takes the folder
// next completes or rolls back what a crash left.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/hash.hpp"
#include "install/journal.hpp"
#include "platform/lock.hpp"

namespace zode {

struct GameClient;

inline constexpr std::string_view kLauncherDir = "mods/configs/marivento/verdalio";
inline constexpr std::string_view kTransactionDir = "mods/configs/marivento/verdalio/transaction";

// Destination (relative to the game root) to new content; none deletes.
using FileOps = std::map<std::string, std::optional<Bytes>>;
// Destination to the mod id owning it, for deletions of a mod's own data.
using DataOwners = std::map<std::string, std::string>;

// launcher.lock in the launcher folder, locked without waiting; released when
// the returned lock is destroyed.
Result<platform::FileLock> lock_launcher(const GameClient& client);

// The full path of root/rel, created with its parents, each new folder flushed
// into its parent, checked for links once more after creation.
Result<std::filesystem::path> create_dir_under(const std::filesystem::path& root, std::string_view rel);

// Creates a new file (fails when anything stands there), writes all bytes and
// flushes them to the disk.
Status write_file_synced(const std::filesystem::path& path, BytesView bytes);

// The caller holds launcher.lock and has run recover_transaction. `confirmed`
// goes to recheck_client before every move.
Status run_transaction(const GameClient& client, const FileOps& ops, const DataOwners& owners, bool confirmed);

// Completes or rolls back a leftover transaction; the caller holds launcher.lock.
Status recover_transaction(const GameClient& client);

// recheck_client, lock_launcher, recover_transaction; the lock is released.
Status lock_and_recover(const GameClient& client, bool confirmed);
// Whether something stands at the transaction folder, links followed. Only its
// absence counts as none: a folder that cannot be looked at may hide a
// half-done change, and that gives the look's own error.
Result<bool> transaction_folder_present(const GameClient& client);
// lock_and_recover when transaction_folder_present; its error as it is.
Status recover_if_interrupted(const GameClient& client, bool confirmed);

// Crash testing: armed with n > 0, just before the n-th mutating file
// operation of this module (creating, writing, renaming or removing an entry)
// the action runs once; without an action the process ends at once with
// kCrashExitCode. 0 disarms.
inline constexpr int kCrashExitCode = 86;
using FaultAction = std::function<void()>;
void arm_fault_at_operation(std::uint64_t n, FaultAction action = {});
// Mutating file operations done since the last arming.
std::uint64_t mutating_operations_done();

}  // namespace zode
