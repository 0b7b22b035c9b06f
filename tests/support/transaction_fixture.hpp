#pragma once

// One game folder and one transaction that touches every kind of operation:
// a new package in a new version folder, a replaced and a deleted package,
// state.json, and a mod's own data folder and data file deleted, with
// unrelated files around them.

#include <filesystem>
#include <functional>

#include "install/transaction.hpp"
#include "support/tree_snapshot.hpp"

namespace zode::test {

struct TransactionPlan {
    FileOps ops;
    DataOwners owners;
};

// A valid client at `root` holding what the fixture transaction replaces and
// deletes, launcher.lock included.
void make_transaction_game(const std::filesystem::path& root);
TransactionPlan transaction_plan();

// A client as the game leaves it, before any launcher ran: a version folder of
// mods with the user's own package, and no mods/configs.
void make_first_install_game(const std::filesystem::path& root);
// The first install there: a package beside the user's, one in a new version
// folder, and state.json.
TransactionPlan first_install_plan();

// `before` as the operations should leave it: new contents in place (with
// their folders), deleted entries gone with everything inside them.
Tree apply_to_tree(Tree before, const FileOps& ops);

// Runs `action` before the first mutating file operation at which `condition`
// holds.
void at_first_operation_where(std::function<bool()> condition, std::function<void()> action);

}  // namespace zode::test
