#include "support/program_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/running_game.hpp"

extern char** environ;

namespace zode::test {

namespace {

std::map<std::string, std::string> environment_of(const ProgramEnvironment& environment) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Nothing of the caller's own profile or Wine prefix may be seen.
    variables.erase("WINEPREFIX");
    variables["HOME"] = environment.home.string();
    variables["XDG_DATA_HOME"] = local_data_of(environment).string();
    variables["XDG_CONFIG_HOME"] = (environment.home / ".config").string();
    for (const auto& [name, value] : environment.variables) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    return variables;
}

void check(int rc, const char* what) {
    if (rc != 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(rc));
}

}  // namespace

std::filesystem::path local_data_of(const ProgramEnvironment& environment) {
    return environment.home / ".local" / "share";
}

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const ProgramEnvironment& environment) {
    std::vector<std::string> env_texts;
    for (const auto& [name, value] : environment_of(environment)) env_texts.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : env_texts) envp.push_back(text.data());
    envp.push_back(nullptr);

    std::string program_text = program.string();
    std::vector<std::string> arg_texts = args;
    std::vector<char*> argv{program_text.data()};
    for (auto& text : arg_texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));

    posix_spawn_file_actions_t actions;
    check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    check(posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0), "addopen");
    if (environment.without_output) {
        check(posix_spawn_file_actions_addclose(&actions, 1), "addclose");
        check(posix_spawn_file_actions_addclose(&actions, 2), "addclose");
    } else {
        check(posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1), "adddup2");
        check(posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2), "adddup2");
    }
    std::string dir_text = environment.working_dir ? environment.working_dir->string() : std::string();
    if (environment.working_dir) check(posix_spawn_file_actions_addchdir_np(&actions, dir_text.c_str()), "addchdir");
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, program_text.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawned != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        check(spawned, "posix_spawn");
    }

    ProgramRun run;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_streams = 2;
    while (open_streams > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    stop_at_foreign_game(run.err);
    return run;
}

}  // namespace zode::test
