// `verify` of 30 installed packages of 4 MiB each, run as the user runs it,
// beside sha256sum of the same files, in one run. Goal: at most 1.3 times
// sha256sum.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/hash.hpp"
#include "support/best_of.hpp"
#include "support/build_paths.hpp"
#include "support/game_folder.hpp"
#include "support/package_builder.hpp"
#include "support/program_run.hpp"
#include "support/state_writer.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace zode;

namespace {

constexpr int kPackages = 30;
constexpr std::size_t kPackageBytes = 4u << 20;
constexpr int kRounds = 7;
constexpr const char* kGameVersion = "1.27.0.1";

}  // namespace

int main() {
    test::TempDir tmp;
    fs::path game = test::make_game_folder(tmp / "game", test::GameFolder{.version = kGameVersion});
    fs::create_directories(tmp / "home");

    // Packages of incompressible content, stored, as large mods are.
    std::mt19937_64 random(42);
    std::vector<test::StateRecord> records;
    std::vector<std::string> files;
    for (int i = 0; i < kPackages; ++i) {
        std::string content(kPackageBytes - 512, '\0');
        for (auto& byte : content) byte = static_cast<char>(random());
        std::string id = fmt::format("marivento.mod{:02}", i);
        std::string package = test::build_package(test::MetaXml{.id = id, .version = "1.0.0"},
                                                  {{.name = "res_mods/data.bin", .data = content}});
        std::string relative = fmt::format("mods/{}/{}_1.0.0.mtmod", kGameVersion, id);
        test::write_file(game / relative, package);
        files.push_back((game / relative).string());
        test::StateRecord record{.id = id, .version = "1.0.0", .game_version = kGameVersion};
        record.file = relative;
        record.sha256 = sha256_hex(package);
        records.push_back(record);
    }
    test::write_state(game, test::state_document(records));

    test::ProgramEnvironment environment{.home = tmp / "home"};
    std::vector<std::string> verify_args = {"verify", "--game", game.string()};
    auto first = test::run_program(ZODE_EXECUTABLE, verify_args, environment);
    if (first.exit_code != 0 || std::count(first.out.begin(), first.out.end(), '\n') != kPackages ||
        first.out.find("исправен") == std::string::npos) {
        fmt::print(stderr, "verify failed ({}):\n{}{}", first.exit_code, first.out, first.err);
        return 1;
    }
    auto sums = test::run_program("/usr/bin/sha256sum", files, environment);
    if (sums.exit_code != 0) {
        fmt::print(stderr, "sha256sum failed:\n{}", sums.err);
        return 1;
    }

    double zode_seconds = test::best_seconds(kRounds, [&] { test::run_program(ZODE_EXECUTABLE, verify_args, environment); });
    double sha_seconds = test::best_seconds(kRounds, [&] { test::run_program("/usr/bin/sha256sum", files, environment); });
    fmt::print("verify of {} packages of {} MiB (best of {}):\n", kPackages, kPackageBytes >> 20, kRounds);
    fmt::print("  Marivento-Zode verify  {:8.1f} ms\n", zode_seconds * 1000);
    fmt::print("  sha256sum              {:8.1f} ms\n", sha_seconds * 1000);
    fmt::print("  ratio                  {:8.2f} (goal: at most 1.30)\n", zode_seconds / sha_seconds);
    return 0;
}
