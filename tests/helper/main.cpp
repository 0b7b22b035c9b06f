// A second process for tests: each sub-command does one thing another instance
// of the program would do (hold a lock, crash mid-operation, ...). Commands live
// in the other files of this folder and register themselves.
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
    // The arguments as UTF-8 and the output byte for byte, as the program has them.
    zode::platform::prepare_standard_streams();
    const std::vector<std::string> line = zode::platform::command_line(argc, argv);
    auto& commands = zode::test::helper_commands();
    if (line.size() < 2 || !commands.contains(line[1])) {
        std::fprintf(stderr, "usage: zode_test_helper COMMAND [ARGS...]; commands:");
        for (auto& [name, _] : commands) std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::vector<std::string> args(line.begin() + 2, line.end());
    return commands[line[1]](args);
}
