#include <unistd.h>

#include <cstdio>
#include <string>

#include "game/client.hpp"
#include "helper/registry.hpp"
#include "install/transaction.hpp"
#include "support/transaction_fixture.hpp"

namespace {

int report(const zode::Status& done) {
    if (done) return 0;
    std::fprintf(stderr, "%s\n", done.error().full_text().c_str());
    return 1;
}

}  // namespace

// txn_apply ROOT N: the fixture transaction, ending abruptly before its N-th
// mutating file operation (0: never).
ZODE_HELPER(txn_apply) {
    auto client = zode::inspect_client(args.at(0));
    if (!client) return report(std::unexpected(client.error()));
    auto lock = zode::lock_launcher(*client);
    if (!lock) return report(std::unexpected(lock.error()));
    zode::arm_fault_at_operation(std::stoull(args.at(1)));
    auto plan = zode::test::transaction_plan();
    return report(zode::run_transaction(*client, plan.ops, plan.owners, false));
}

// txn_recover ROOT N: lock_and_recover, ending abruptly before its N-th
// mutating file operation (0: never).
ZODE_HELPER(txn_recover) {
    auto client = zode::inspect_client(args.at(0));
    if (!client) return report(std::unexpected(client.error()));
    zode::arm_fault_at_operation(std::stoull(args.at(1)));
    return report(zode::lock_and_recover(*client, false));
}

// hold_launcher_lock ROOT: takes launcher.lock, prints "locked" and keeps it
// until its input closes.
ZODE_HELPER(hold_launcher_lock) {
    auto client = zode::inspect_client(args.at(0));
    if (!client) return report(std::unexpected(client.error()));
    auto lock = zode::lock_launcher(*client);
    if (!lock) return report(std::unexpected(lock.error()));
    std::printf("locked\n");
    std::fflush(stdout);
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    return 0;
}
