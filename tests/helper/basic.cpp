#include <unistd.h>

#include <cstdio>

#include "helper/registry.hpp"

// Prints its own arguments, one a line: a stand-in for a started program.
ZODE_HELPER(echo_args) {
    for (auto& arg : args) std::printf("%s\n", arg.c_str());
    return 0;
}
