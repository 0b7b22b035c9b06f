#include "platform/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

extern char** environ;

namespace zode::platform {

namespace {

// /proc files report no size: read them directly, at most `limit` bytes.
std::optional<std::string> read_proc_file(const std::string& path, std::size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::string data(limit, '\0');
    std::size_t have = 0;
    while (have < limit) {
        ssize_t n = ::read(fd, data.data() + have, limit - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    data.resize(have);
    return data;
}

std::string base_name(std::string_view path, std::string_view separators) {
    auto cut = path.find_last_of(separators);
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::optional<std::uint32_t> parse_pid(std::string_view text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value == 0 || value > 0xFFFF'FFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<ProcessInfo> read_process(std::uint32_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    ProcessInfo info;
    info.pid = pid;
    // Gone between the listing and now.
    auto comm = read_proc_file(dir + "/comm", 64);
    if (!comm) return std::nullopt;
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();
    info.name = std::move(*comm);

    char target[4096];
    ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof target) {
        std::string_view exe(target, static_cast<std::size_t>(n));
        constexpr std::string_view deleted = " (deleted)";
        if (exe.ends_with(deleted)) exe.remove_suffix(deleted.size());
        info.exe_name = base_name(exe, "/");
    }

    if (auto cmdline = read_proc_file(dir + "/cmdline", 4096)) {
        std::string_view arg0(cmdline->data(), ::strnlen(cmdline->data(), cmdline->size()));
        // Programs under Wine carry a Windows path in argv[0].
        info.arg0_name = base_name(arg0, "/\\");
    }
    return info;
}

struct SpawnAttributes {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnAttributes() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnAttributes() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

}  // namespace

std::vector<ProcessInfo> list_processes() {
    std::vector<ProcessInfo> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (dirent* entry = ::readdir(proc)) {
        auto pid = parse_pid(entry->d_name);
        if (!pid) continue;
        if (auto info = read_process(*pid)) out.push_back(std::move(*info));
    }
    ::closedir(proc);
    return out;
}

bool process_running(std::uint32_t pid) {
    if (pid == 0) return false;
    auto stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat", 1024);
    if (!stat) return false;
    // The state letter follows the name, which may itself hold ')'.
    auto close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size()) return false;
    char state = (*stat)[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

Result<std::uint32_t> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
    SpawnAttributes spawn;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child starts with default signal handling and nothing blocked,
    // whatever this process has changed.
    posix_spawnattr_setsigmask(&spawn.attr, &none);
    posix_spawnattr_setsigdefault(&spawn.attr, &all);
    short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (int rc = posix_spawnattr_setflags(&spawn.attr, flags); rc != 0) return std::unexpected(system_error(rc));

    int rc = posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&spawn.actions, 1, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&spawn.actions, 2, "/dev/null", O_WRONLY, 0);
    // Descriptors opened by libraries without close-on-exec must not leak either.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
    if (rc != 0) return std::unexpected(system_error(rc));

    std::string path = program.string();
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(path.data());
    std::vector<std::string> copies = args;
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    rc = ::posix_spawn(&pid, path.c_str(), &spawn.actions, &spawn.attr, argv.data(), environ);
    if (rc != 0) return std::unexpected(system_error(rc));
    return static_cast<std::uint32_t>(pid);
}

}  // namespace zode::platform
