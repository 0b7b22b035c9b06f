// Figures for the package and data checks at their limits: validating a
// package only walks its central directory, and the tree digest reads every
// file once.

#include <chrono>
#include <cstdio>
#include <fstream>

#include "config_data/data_digest.hpp"
#include "package/package.hpp"
#include "support/package_builder.hpp"
#include "support/temp_dir.hpp"

namespace {

template <class F>
double millis(F&& run, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) run();
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / rounds;
}

}  // namespace

int main() {
    using namespace zode;
    std::vector<test::ZipEntry> many;
    for (int i = 0; i < 4'095; ++i) many.push_back({.name = "res/f" + std::to_string(i), .data = "x"});
    const auto wide = test::build_package(test::MetaXml{}, many);
    const auto big = test::build_package(test::MetaXml{}, {{.name = "big", .zero_tail = kMaxPackageBytes - 4'096}});
    std::printf("validate_package, 4,096 entries: %.2f ms\n", millis([&] { (void)validate_package(wide); }, 20));
    std::printf("validate_package, %zu bytes: %.2f ms\n", big.size(), millis([&] { (void)validate_package(big); }, 20));

    test::TempDir tmp;
    for (int i = 0; i < 4'095; ++i) std::ofstream(tmp.path() / std::to_string(i)) << i;
    std::printf("hash_data, 4,095 small files: %.2f ms\n", millis([&] { (void)hash_data(tmp.path(), true); }, 5));
    return 0;
}
