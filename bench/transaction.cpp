// Applying 20 packages of 3 MiB in one journaled transaction, beside copying
// the same files with an fsync each (the yardstick, measured in the same run).
// Goals: within 1.3 times the copy; one client re-check (before each move)
// within 1 ms of CPU time with about 250 processes, split into its two parts
// (wall time too: on a loaded machine it counts the waits for a core).

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ctime>
#include <string>
#include <vector>

#include "game/client.hpp"
#include "game/recheck.hpp"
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

double thread_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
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

// The least a scan of the process names can do here: list /proc, then open,
// read and close each /proc/N/comm, nothing kept. running_clients beside it
// shows what the rest of its work costs.
int bare_comm_scan() {
    DIR* listing = ::opendir("/proc");
    if (!listing) return 0;
    const int proc = ::dirfd(listing);
    int read_names = 0;
    char path[300], name[64];
    while (dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        std::snprintf(path, sizeof path, "%s/comm", entry->d_name);
        const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (::read(fd, name, sizeof name) > 0) ++read_names;
        ::close(fd);
    }
    ::closedir(listing);
    return read_names;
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

    std::vector<double> copies, transactions, rechecks, inspections, process_scans;
    std::vector<double> recheck_cpu, inspection_cpu, process_scan_cpu, bare_scan_cpu;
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
        double cpu = thread_cpu_seconds();
        for (int i = 0; i < kPackages; ++i)
            if (!check(zode::recheck_client(*client, false), "recheck")) return 1;
        rechecks.push_back(seconds_since(start) / kPackages);
        recheck_cpu.push_back((thread_cpu_seconds() - cpu) / kPackages);
        start = Clock::now();
        cpu = thread_cpu_seconds();
        for (int i = 0; i < kPackages; ++i)
            if (!zode::inspect_client(client->root)) return 1;
        inspections.push_back(seconds_since(start) / kPackages);
        inspection_cpu.push_back((thread_cpu_seconds() - cpu) / kPackages);
        start = Clock::now();
        cpu = thread_cpu_seconds();
        for (int i = 0; i < kPackages; ++i) (void)zode::running_clients();
        process_scans.push_back(seconds_since(start) / kPackages);
        process_scan_cpu.push_back((thread_cpu_seconds() - cpu) / kPackages);
        cpu = thread_cpu_seconds();
        for (int i = 0; i < kPackages; ++i) (void)bare_comm_scan();
        bare_scan_cpu.push_back((thread_cpu_seconds() - cpu) / kPackages);
    }

    auto spread = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return std::array<double, 3>{values.front(), values[values.size() / 2], values.back()};
    };
    std::size_t processes = 0;
    for (const auto& entry : fs::directory_iterator("/proc"))
        if (std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0]))) ++processes;
    auto row = [&](const char* what, const std::vector<double>& values, double unit, const char* unit_name) {
        auto [lo, mid, hi] = spread(values);
        std::printf("  %-36s %9.3f %9.3f %9.3f %s\n", what, lo * unit, mid * unit, hi * unit, unit_name);
    };
    std::printf("%d packages of %zu MiB, %d rounds, %zu processes on the machine:   min    median       max\n",
                kPackages, kPackageBytes >> 20, kRounds, processes);
    row("copy with fsync each (yardstick)", copies, 1, "s");
    row("journaled transaction", transactions, 1, "s");
    row("one client re-check, wall", rechecks, 1e3, "ms");
    row("  of it inspect_client", inspections, 1e3, "ms");
    row("  of it running_clients", process_scans, 1e3, "ms");
    row("one client re-check, CPU", recheck_cpu, 1e3, "ms");
    row("  of it inspect_client", inspection_cpu, 1e3, "ms");
    row("  of it running_clients", process_scan_cpu, 1e3, "ms");
    row("bare open/read/close of each comm", bare_scan_cpu, 1e3, "ms");
    const double copy = spread(copies)[1], transaction = spread(transactions)[1], recheck = spread(rechecks)[1];
    const double recheck_cpu_ms = spread(recheck_cpu)[1] * 1e3;
    std::vector<double> ratios;
    for (int i = 0; i < kRounds; ++i) ratios.push_back(transactions[i] / copies[i]);
    auto [rlo, rmid, rhi] = spread(ratios);
    std::printf("ratio to the copy: min %.2f, median %.2f, max %.2f (goal: at most 1.30: %s); median without the "
                "re-checks: %.2f\n",
                rlo, rmid, rhi, rmid <= 1.3 ? "met" : "MISSED", (transaction - recheck * kPackages) / copy);
    std::printf("one re-check: %.3f ms CPU, %.3f ms wall (goal: at most 1 ms CPU with 250 processes: %s)\n",
                recheck_cpu_ms, recheck * 1e3, recheck_cpu_ms <= 1.0 ? "met" : "MISSED");
    return 0;
}
