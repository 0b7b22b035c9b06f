// Builds the demo's world in a folder that exists: a local signed repository
// of sample mods (one with a dependency, one owning data under mods/configs,
// the notifier service mod), its trusted root and a game folder; prints
//   repository=file:///…
//   trust_root=…
//   game=…
//
//   make_demo FOLDER

#include <cstdio>
#include <exception>
#include <filesystem>

#include <fmt/format.h>

#include "support/demo_repo.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_demo FOLDER\n", stderr);
        return 2;
    }
    try {
        auto folder = std::filesystem::absolute(argv[1]);
        if (!std::filesystem::is_directory(folder)) throw std::runtime_error(folder.string() + " is not a folder");
        auto world = zode::test::make_demo_world(folder);
        fmt::print("repository={}\ntrust_root={}\ngame={}\n", world.repository_url, world.trust_root.string(),
                   world.game.string());
        return 0;
    } catch (const std::exception& e) {
        fmt::print(stderr, "make_demo: {}\n", e.what());
        return 1;
    }
}
