#include <cstdio>
#include <fstream>
#include <string>

#include "helper/registry.hpp"
#include "platform/system.hpp"

// Prints its own arguments, one a line: a stand-in for a started program.
ZODE_HELPER(echo_args) {
    for (auto& arg : args) std::printf("%s\n", arg.c_str());
    return 0;
}

// Stands in for the new version that the updater starts, whose first argument
// is "--repository": writes its arguments, one a line, beside itself, in the
// file named by its own path and ".args".
static int record_start(const std::vector<std::string>& args) {
    auto self = zode::platform::executable_path();
    if (!self) return 1;
    std::ofstream out(*self += ".args", std::ios::binary);
    out << "--repository\n";
    for (const auto& arg : args) out << arg << "\n";
    return out ? 0 : 1;
}
static zode::test::RegisterHelper register_record_start("--repository", record_start);
