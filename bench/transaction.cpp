// Applying 20 packages of 3 MiB in one journaled transaction, beside copying
// the same files with an fsync each. Goal: within 1.5 times the copy.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "game/client.hpp"
#include "install/transaction.hpp"
#include "platform/files.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPackages = 20;
constexpr std::size_t kPackageBytes = 3 * 1024 * 1024;
constexpr int kRounds = 5;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string package_bytes(int index) {
    std::string bytes(kPackageBytes, '\0');
    std::uint64_t x = 0x9e3779b97f4a7c15ull * static_cast<std::uint64_t>(index + 1);
    for (auto& byte : bytes) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        byte = static_cast<char>(x);
    }
    return bytes;
}

bool check(const zode::Status& status, const char* what) {
    if (status) return true;
    std::fprintf(stderr, "%s: %s\n", what, status.error().full_text().c_str());
    return false;
}

}  // namespace

int main() {
    zode::test::TempDir dir;
    // The packages arrive in memory (downloaded and verified), as apply_plan gets them.
    zode::FileOps ops;
    for (int i = 0; i < kPackages; ++i)
        ops[fmt::format("mods/1.27.0.1/marivento.bench{:02}_1.0.mtmod", i)] = package_bytes(i);

    std::vector<double> copies, transactions, rechecks;
    for (int round = 0; round < kRounds; ++round) {
        // The copy: each package written to a new file and fsynced.
        fs::path copy_dir = dir / fmt::format("copy-{}", round);
        fs::create_directories(copy_dir);
        auto start = Clock::now();
        for (auto& [destination, content] : ops)
            if (!check(zode::platform::write_new_file_synced(copy_dir / fs::path(destination).filename(), *content),
                       "copy"))
                return 1;
        copies.push_back(seconds_since(start));

        fs::path root = zode::test::make_game_folder(dir / fmt::format("game-{}", round));
        auto client = zode::inspect_client(root);
        if (!client) return std::fprintf(stderr, "%s\n", client.error().full_text().c_str()), 1;
        auto lock = zode::lock_launcher(*client);
        if (!lock) return std::fprintf(stderr, "%s\n", lock.error().full_text().c_str()), 1;
        start = Clock::now();
        if (!check(zode::run_transaction(*client, ops, {}, false), "transaction")) return 1;
        transactions.push_back(seconds_since(start));

        // Part of the transaction: the client is re-checked before every move.
        start = Clock::now();
        for (int i = 0; i < kPackages; ++i)
            if (!check(zode::recheck_client(*client, false), "recheck")) return 1;
        rechecks.push_back(seconds_since(start));
    }

    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    double copy = median(copies), transaction = median(transactions), recheck = median(rechecks);
    std::printf("%d packages of %zu MiB, median of %d rounds\n", kPackages, kPackageBytes >> 20, kRounds);
    std::printf("copy with fsync each:   %.3f s\n", copy);
    std::printf("journaled transaction:  %.3f s (of which %d client re-checks: %.3f s)\n", transaction, kPackages,
                recheck);
    std::printf("ratio: %.2f (goal: at most 1.50); without the re-checks: %.2f\n", transaction / copy,
                (transaction - recheck) / copy);
    return 0;
}
