// Figures for client detection: registry parsing and the bounded scan over a
// large tree.
#include <chrono>
#include <cstdio>
#include <string>

#include "game/detect.hpp"
#include "platform/wine_registry.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace zode;

template <class F>
double seconds(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int main() {
    // A hive of about the size of a used prefix's system.reg.
    std::string hive = "WINE REGISTRY Version 2\n#arch=win64\n";
    for (int i = 0; i < 20'000; ++i) {
        hive += "\n[Software\\\\Classes\\\\CLSID\\\\{" + std::to_string(i) + "-0000-0000}\\\\InprocServer32] 1700000000\n";
        hive += "#time=1d\n@=\"C:\\\\windows\\\\system32\\\\ole" + std::to_string(i) + ".dll\"\n\"ThreadingModel\"=\"Both\"\n";
    }
    double parse = seconds([&] { (void)platform::RegistryHive::parse(hive); });
    std::printf("registry: %.1f MiB parsed in %.3f s\n", hive.size() / 1048576.0, parse);
    double filtered = seconds([&] {
        (void)platform::RegistryHive::parse(hive, {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"});
    });
    std::printf("registry: the same, keeping only the uninstall entries, in %.3f s\n", filtered);

    test::TempDir dir;
    int folders = 0;
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 20; ++b)
            for (int c = 0; c < 20; ++c, ++folders)
                fs::create_directories(dir / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) / ("c" + std::to_string(c)));
    test::make_game_folder(dir / "a19/b19/c19/Tanki");
    DetectionStart start;
    start.candidates = {dir.path()};
    std::size_t found = 0;
    double scan = seconds([&] { found = scan_for_clients(start, [] { return std::chrono::steady_clock::now(); }).size(); });
    std::printf("scan: %d folders, %zu client(s) found in %.3f s (the visit limit is 6000)\n", folders, found, scan);
    std::size_t here = 0;
    double machine = seconds([&] { here = detect_clients().size(); });
    std::printf("detect_clients on this machine: %zu client(s) in %.3f s\n", here, machine);
    return 0;
}
