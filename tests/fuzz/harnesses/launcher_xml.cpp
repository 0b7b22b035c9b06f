// The install paths of a launcher file: the scan follows them (Linux paths as
// they are, Windows paths through the prefix holding the file) to the client
// they name, and to nothing else. Input: the launcher file; "$PREFIX" stands
// for the Wine prefix that holds it.
#include <fstream>

#include "fuzz/harness.hpp"
#include "game/detect.hpp"
#include "platform/files.hpp"
#include "support/game_folder.hpp"
#include "support/wine_prefix.hpp"

ZODE_FUZZ_TARGET(launcher_xml) {
    using namespace zode;
    using namespace zode::fuzz;
    namespace fs = std::filesystem;
    const fs::path dir = fresh_scratch_dir();
    test::WinePrefixBuilder builder(dir / "prefix");
    builder.write();
    const fs::path game = test::make_game_folder(builder.drive_c() / "Games/Tanki");
    const fs::path launcher = builder.app_data() / "Lesta";
    fs::create_directories(launcher);
    const std::string text = replaced(std::string(input), "$PREFIX", builder.root().string());
    std::ofstream(launcher / "launcher.xml", std::ios::binary) << text;

    DetectionStart start;
    start.candidates = {launcher};
    start.prefixes = {*platform::canonical_path(builder.root())};
    // A clock that never runs out: only the scan's own bounds end it.
    const auto now = std::chrono::steady_clock::now();
    const auto clients = scan_for_clients(start, [now] { return now; });
    const fs::path root = *platform::canonical_path(game);
    check(clients.size() <= 1, "{} clients from one launcher file", clients.size());
    for (const auto& client : clients) check(client.root == root, "a client at {}", client.root.string());
    return !clients.empty();
}
