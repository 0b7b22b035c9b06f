#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "core/path_text.hpp"
#include "game/client.hpp"
#include "helper/registry.hpp"
#include "install/transaction.hpp"
#include "support/child_process.hpp"
#include "support/running_game.hpp"
#include "support/transaction_fixture.hpp"

namespace {

int report(const zode::Status& done) {
    if (done) return 0;
    std::fprintf(stderr, "%s\n", done.error().full_text().c_str());
    return 1;
}

// The fixture transaction under launcher.lock.
int apply_fixture(const std::string& root, std::uint64_t crash_at) {
    auto client = zode::test::inspect_test_client(root);
    if (!client) return report(std::unexpected(client.error()));
    auto lock = zode::lock_launcher(*client);
    if (!lock) return report(std::unexpected(lock.error()));
    zode::arm_fault_at_operation(crash_at);
    auto plan = zode::test::transaction_plan();
    return report(zode::run_transaction(*client, plan.ops, plan.owners, false));
}

int recover(const std::string& root, std::uint64_t crash_at) {
    auto client = zode::test::inspect_test_client(root);
    if (!client) return report(std::unexpected(client.error()));
    zode::arm_fault_at_operation(crash_at);
    return report(zode::lock_and_recover(*client, false));
}

int run_once(const std::string& what, const std::string& root, const std::string& crash_at) {
    const std::uint64_t n = std::stoull(crash_at);
    return what == "apply" ? apply_fixture(root, n) : recover(root, n);
}

}  // namespace

// txn_server: reads requests "apply ROOT N" (the fixture transaction) and
// "recover ROOT N" (lock_and_recover), one a line; runs each in a child that
// ends abruptly before its N-th mutating file operation (N = 0: never) and
// answers with the child's exit code, one a line.
ZODE_HELPER(txn_server) {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream request(line);
        std::string what, root, crash_at;
        request >> what >> root >> crash_at;
        const int code = zode::test::run_in_child([&] { return run_once(what, root, crash_at); },
                                                  {"txn_once", what, root, crash_at});
        std::printf("%d\n", code);
        std::fflush(stdout);
    }
    return 0;
}

// txn_once apply|recover ROOT N: one request of txn_server.
ZODE_HELPER(txn_once) { return run_once(args.at(0), args.at(1), args.at(2)); }

// transaction_game ROOT: the fixture transaction's game folder at ROOT, for
// txn_once to interrupt.
ZODE_HELPER(transaction_game) {
    zode::test::make_transaction_game(zode::path_from_utf8(args.at(0)));
    return 0;
}
