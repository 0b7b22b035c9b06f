#include "platform/process.hpp"
#include "platform/error_text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/process_text.hpp"

extern char** environ;

namespace zode::platform {

namespace {

// /proc files report no size: read them directly, at most `limit` bytes,
// relative to the open /proc.
std::optional<std::string> read_proc_file(int proc, const char* path, std::size_t limit) {
    int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    char buffer[4096];
    std::string data;
    while (data.size() < limit) {
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - data.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

// A file the kernel fills in one go and keeps short (comm: at most 15 bytes
// and a newline): one read gives all of it. The read that would only find
// its end is left out; in a scan of every process it is a quarter of the
// system calls.
std::optional<std::string> read_short_proc_file(int proc, const char* path) {
    int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    char buffer[64];
    ssize_t n;
    do n = ::read(fd, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<std::string> read_proc_file(const std::string& path, std::size_t limit) {
    return read_proc_file(AT_FDCWD, path.c_str(), limit);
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

std::optional<ProcessInfo> read_process(int proc, std::uint32_t pid,
                                        const std::function<bool(std::string_view)>& read_more) {
    const std::string dir = std::to_string(pid);
    ProcessInfo info;
    info.pid = pid;
    // Gone between the listing and now.
    auto comm = read_short_proc_file(proc, (dir + "/comm").c_str());
    if (!comm) return std::nullopt;
    info.name = proc_comm_name(*comm);
    if (read_more && !read_more(info.name)) return info;

    char target[4096];
    ssize_t n = ::readlinkat(proc, (dir + "/exe").c_str(), target, sizeof target);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof target)
        info.exe_name = proc_exe_name(std::string_view(target, static_cast<std::size_t>(n)));

    // Programs under Wine carry a Windows path in argv[0].
    if (auto cmdline = read_proc_file(proc, (dir + "/cmdline").c_str(), 4096)) info.arg0_name = proc_arg0_name(*cmdline);
    return info;
}

// argv for posix_spawn: the program path, then the arguments.
struct Argv {
    std::string path;
    std::vector<std::string> copies;
    std::vector<char*> pointers;
    Argv(const std::filesystem::path& program, const std::vector<std::string>& args)
        : path(program.string()), copies(args) {
        pointers.reserve(copies.size() + 2);
        pointers.push_back(path.data());
        for (auto& arg : copies) pointers.push_back(arg.data());
        pointers.push_back(nullptr);
    }
};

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
    // The child starts with default signal handling and nothing blocked,
    // whatever this process has changed.
    int reset_signals(short more_flags) {
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        return posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                                  more_flags));
    }
};

}  // namespace

std::vector<ProcessInfo> list_processes(const std::function<bool(std::string_view)>& read_more) {
    std::vector<ProcessInfo> out;
    DIR* listing = ::opendir("/proc");
    if (!listing) return out;
    // The reads go relative to the listed folder: no path walk from the root.
    const int proc = ::dirfd(listing);
    while (dirent* entry = ::readdir(listing)) {
        auto pid = parse_pid(entry->d_name);
        if (!pid) continue;
        if (auto info = read_process(proc, *pid, read_more)) out.push_back(std::move(*info));
    }
    ::closedir(listing);
    return out;
}

bool process_running(std::uint32_t pid) {
    if (pid == 0) return false;
    auto stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat", 1024);
    if (!stat) return false;
    auto state = proc_stat_state(*stat);
    return state && *state != 'Z' && *state != 'X' && *state != 'x';
}

Result<std::uint32_t> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
    SpawnAttributes spawn;
    if (int rc = spawn.reset_signals(POSIX_SPAWN_SETSID); rc != 0) return std::unexpected(system_error(rc));

    int rc = posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&spawn.actions, 1, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&spawn.actions, 2, "/dev/null", O_WRONLY, 0);
    // Descriptors opened by libraries without close-on-exec must not leak either.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
    if (rc != 0) return std::unexpected(system_error(rc));

    Argv argv(program, args);
    pid_t pid = 0;
    rc = ::posix_spawn(&pid, argv.path.c_str(), &spawn.actions, &spawn.attr, argv.pointers.data(), environ);
    if (rc != 0) return std::unexpected(system_error(rc));
    return static_cast<std::uint32_t>(pid);
}

std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    while (true) {
        auto colon = search_path.find(':');
        std::string_view dir = search_path.substr(0, colon);
        if (!dir.empty() && dir.front() == '/') {
            std::filesystem::path candidate = std::filesystem::path(dir) / name;
            struct stat st{};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        search_path.remove_prefix(colon + 1);
    }
}

Result<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 std::size_t out_limit) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(system_error(errno));
    SpawnAttributes spawn;
    int rc = spawn.reset_signals(0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&spawn.actions, pipe_fds[1], 1);
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
    pid_t pid = 0;
    if (rc == 0) {
        Argv argv(program, args);
        rc = ::posix_spawn(&pid, argv.path.c_str(), &spawn.actions, &spawn.attr, argv.pointers.data(), environ);
    }
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        return std::unexpected(system_error(rc));
    }

    CapturedRun run;
    char buffer[16384];
    while (true) {
        ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Past the limit the output is read and dropped, so the program is not
        // left blocked on a full pipe.
        std::size_t keep = std::min(static_cast<std::size_t>(n), out_limit - run.out.size());
        run.out.append(buffer, keep);
        if (keep < static_cast<std::size_t>(n)) run.out_cut = true;
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(system_error(errno));
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace zode::platform
