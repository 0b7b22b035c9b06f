// Builds the demo's world in a folder that exists: a local signed repository
// of sample mods (one with a dependency, one owning data under mods/configs,
// the notifier service mod), its trusted root and a game folder; prints
//   repository=file:///…
//   trust_root=…
//   game=…
//
//   make_demo FOLDER [--release PLATFORM EXECUTABLE]...
//
// Each --release adds an application release of version 0.2.0 for PLATFORM
// ("linux-x64", "windows-x64") with the bytes of EXECUTABLE.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/demo_repo.hpp"

int main(int argc, char** argv) {
    std::vector<zode::test::DemoRelease> releases;
    for (int i = 2; i + 2 < argc && std::string_view(argv[i]) == "--release"; i += 3)
        releases.push_back({.platform = argv[i + 1], .executable = argv[i + 2]});
    if (argc < 2 || static_cast<std::size_t>(argc) != 2 + 3 * releases.size()) {
        std::fputs("usage: make_demo FOLDER [--release PLATFORM EXECUTABLE]...\n", stderr);
        return 2;
    }
    try {
        auto folder = std::filesystem::absolute(argv[1]);
        if (!std::filesystem::is_directory(folder)) throw std::runtime_error(folder.string() + " is not a folder");
        auto world = zode::test::make_demo_world(folder, releases);
        fmt::print("repository={}\ntrust_root={}\ngame={}\n", world.repository_url, world.trust_root.string(),
                   world.game.string());
        return 0;
    } catch (const std::exception& e) {
        fmt::print(stderr, "make_demo: {}\n", e.what());
        return 1;
    }
}
