// Helpers that hold a lock for as long as their input stays open.
#include <cstdio>
#include <iostream>
#include <string>

#include "game/client.hpp"
#include "helper/registry.hpp"
#include "install/transaction.hpp"
#include "platform/lock.hpp"

namespace {

int report(const zode::Error& error) {
    std::fprintf(stderr, "%s\n", error.full_text().c_str());
    return 1;
}

// Until the test closes our input.
void wait_for_input_end() {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
}

}  // namespace

// Locks args[0], prints "locked" (or "busy") and holds the lock until its
// standard input ends.
ZODE_HELPER(hold_lock) {
    auto lock = zode::platform::lock_file(args.at(0), zode::platform::LockWait::No);
    std::printf("%s\n", lock ? "locked" : lock.error().busy ? "busy" : "error");
    std::fflush(stdout);
    wait_for_input_end();
    return lock ? 0 : 1;
}

// Prints "ready" and waits for its standard input to end.
ZODE_HELPER(wait_input) {
    std::printf("ready\n");
    std::fflush(stdout);
    wait_for_input_end();
    return 0;
}

// hold_launcher_lock ROOT: takes launcher.lock, prints "locked" and keeps it
// until its input closes.
ZODE_HELPER(hold_launcher_lock) {
    auto client = zode::inspect_client(args.at(0));
    if (!client) return report(client.error());
    auto lock = zode::lock_launcher(*client);
    if (!lock) return report(lock.error());
    std::printf("locked\n");
    std::fflush(stdout);
    wait_for_input_end();
    return 0;
}
