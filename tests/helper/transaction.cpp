#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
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

// The fixture transaction under launcher.lock.
int apply_fixture(const std::string& root, std::uint64_t crash_at) {
    auto client = zode::inspect_client(root);
    if (!client) return report(std::unexpected(client.error()));
    auto lock = zode::lock_launcher(*client);
    if (!lock) return report(std::unexpected(lock.error()));
    zode::arm_fault_at_operation(crash_at);
    auto plan = zode::test::transaction_plan();
    return report(zode::run_transaction(*client, plan.ops, plan.owners, false));
}

int recover(const std::string& root, std::uint64_t crash_at) {
    auto client = zode::inspect_client(root);
    if (!client) return report(std::unexpected(client.error()));
    zode::arm_fault_at_operation(crash_at);
    return report(zode::lock_and_recover(*client, false));
}

}  // namespace

// txn_server: reads requests "apply ROOT N" (the fixture transaction) and
// "recover ROOT N" (lock_and_recover), one a line; runs each in a forked child
// that ends abruptly before its N-th mutating file operation (N = 0: never)
// and answers with the child's exit code, one a line.
ZODE_HELPER(txn_server) {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream request(line);
        std::string what, root;
        std::uint64_t crash_at = 0;
        request >> what >> root >> crash_at;
        std::fflush(stdout);
        pid_t pid = ::fork();
        if (pid == 0) ::_exit(what == "apply" ? apply_fixture(root, crash_at) : recover(root, crash_at));
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
        }
        std::printf("%d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        std::fflush(stdout);
    }
    return 0;
}
