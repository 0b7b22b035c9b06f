// Where Wine prefixes are looked for: Steam's libraryfolders.vdf and Lutris
// game configurations (.yml) name folders; the search over a home holding
// both gives at most 64 distinct canonical prefixes. Input: the parts
// "libraryfolders.vdf" and "game.yml"; "$HOME" stands for the home folder.
#include <algorithm>
#include <fstream>

#include "fuzz/harness.hpp"
#include "platform/files.hpp"
#include "platform/wine_prefix.hpp"

namespace zode::fuzz {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace
}  // namespace zode::fuzz

ZODE_FUZZ_TARGET(wine_prefixes) {
    using namespace zode;
    using namespace zode::fuzz;
    const fs::path home = fresh_scratch_dir() / "home";
    // Prefixes to be found: ~/.wine, one in ~/Games and one of Steam.
    for (const char* dir : {".wine/dosdevices", "Games/tanki/dosdevices", "Steam/steamapps/compatdata/1/pfx/dosdevices",
                            ".steam", ".config/lutris/games"})
        fs::create_directories(home / dir);
    fs::create_directory_symlink(home / "Steam", home / ".steam/steam");
    bool accepted = false;
    for (const auto& part : split_parts(input)) {
        const std::string text = replaced(part.bytes, "$HOME", home.string());
        if (part.name == "libraryfolders.vdf") {
            const auto libraries = platform::steam_library_paths(text);
            check(libraries.size() <= 16, "{} Steam libraries", libraries.size());
            for (const auto& library : libraries) check(library.is_absolute(), "library {}", library.string());
            write(home / "Steam/steamapps/libraryfolders.vdf", text);
            accepted |= !libraries.empty();
        } else if (part.name == "game.yml") {
            for (const auto& prefix : platform::lutris_prefix_paths(text, home)) {
                check(prefix.is_absolute(), "Lutris prefix {}", prefix.string());
                accepted = true;
            }
            write(home / ".config/lutris/games/game.yml", text);
        }
    }

    const auto prefixes = platform::find_wine_prefixes({.home = home, .wineprefix = std::nullopt}, {});
    check(prefixes.size() <= 64, "{} prefixes", prefixes.size());
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
        const fs::path& prefix = prefixes[i];
        check(std::find(prefixes.begin() + i + 1, prefixes.end(), prefix) == prefixes.end(), "{} twice", prefix.string());
        check(platform::canonical_path(prefix) == prefix, "{} is not canonical", prefix.string());
    }
    // What is there is found whatever the files say, as long as there is room.
    if (prefixes.size() < 64)
        for (const char* dir : {".wine", "Games/tanki", "Steam/steamapps/compatdata/1/pfx"})
            check(std::ranges::find(prefixes, *platform::canonical_path(home / dir)) != prefixes.end(), "{} not found", dir);
    return accepted;
}
