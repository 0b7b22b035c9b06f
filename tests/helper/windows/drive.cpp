// Changes to the whole system for scripts, held while the helper runs.
#include <cstdio>
#include <iostream>
#include <string>

#include "core/path_text.hpp"
#include "helper/registry.hpp"
#include "support/system_changes.hpp"

// map_drive FOLDER: FOLDER as a new fixed drive; prints its root ("X:\") and
// takes the drive back when its standard input ends.
ZODE_HELPER(map_drive) {
    zode::test::MappedDrive drive(zode::path_from_utf8(args.at(0)));
    std::printf("%s\n", zode::path_to_utf8(drive.root()).c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
