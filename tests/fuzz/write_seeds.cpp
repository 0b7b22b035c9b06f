// Writes the seeds of every harness into FOLDER/<harness>/, for libFuzzer's corpus.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/hash.hpp"
#include "fuzz/seeds.hpp"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    for (const auto& harness : zode::fuzz::seeded_harnesses()) {
        const fs::path dir = fs::path(argv[1]) / harness;
        fs::create_directories(dir);
        for (const auto& seed : zode::fuzz::seeds_for(harness)) {
            // Named like libFuzzer's own corpus files, by content.
            std::ofstream(dir / ("seed-" + zode::sha256_hex(seed.bytes).substr(0, 16)), std::ios::binary)
                << seed.bytes;
        }
    }
    return 0;
}
