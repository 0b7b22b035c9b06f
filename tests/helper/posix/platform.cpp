#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "helper/registry.hpp"

// Writes what the process was started with into args[0]: its open
// descriptors, where the standard ones lead and whether it leads a session.
ZODE_HELPER(describe_start) {
    std::string fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return 1;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || std::stoi(name) == ::dirfd(dir)) continue;
        fds += (fds.empty() ? "" : ",") + name;
    }
    ::closedir(dir);
    std::string standard;
    for (int fd = 0; fd <= 2; ++fd) {
        char target[256] = {};
        ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        standard += (fd ? "," : "") + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    std::ofstream out(args.at(0));
    out << "fds=" << fds << "\n"
        << "standard=" << standard << "\n"
        << "session_leader=" << (::getsid(0) == ::getpid() ? 1 : 0) << "\n";
    return out ? 0 : 1;
}
