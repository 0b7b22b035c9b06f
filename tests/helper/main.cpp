// A second process for tests: each sub-command does one thing another instance
// of the program would do (hold a lock, crash mid-operation, ...). Commands live
// in the other files of this folder and register themselves.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "helper/registry.hpp"
#include "platform/system.hpp"

namespace zode::test {

std::map<std::string, HelperCommand>& helper_commands() {
    static std::map<std::string, HelperCommand> commands;
    return commands;
}

}  // namespace zode::test

int main(int argc, char** argv) {
    auto& commands = zode::test::helper_commands();
    if (argc < 2 || !commands.contains(argv[1])) {
        std::fprintf(stderr, "usage: zode_test_helper COMMAND [ARGS...]; commands:");
        for (auto& [name, _] : commands) std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    // UTF-8 on every side (Windows' argv is in the ANSI code page).
    const std::vector<std::string> line = zode::platform::command_line(argc, argv);
    std::vector<std::string> args(line.begin() + std::min<std::size_t>(2, line.size()), line.end());
    return commands[argv[1]](args);
}
