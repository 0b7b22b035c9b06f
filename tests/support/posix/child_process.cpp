#include "support/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>
#include <stdexcept>

extern char** environ;

namespace zode::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& arg0) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);

    std::string first = arg0.empty() ? program : arg0;
    std::vector<std::string> copies = args;
    std::vector<char*> argv{first.data()};
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    pid_ = rc == 0 ? static_cast<std::uint32_t>(pid) : 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    if (rc != 0) {
        ::close(to_child[1]);
        ::close(from_child[0]);
        in_ = out_ = -1;
        throw std::runtime_error("posix_spawn failed: " + program);
    }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), in_(other.in_), out_(other.out_), waited_(other.waited_), status_(other.status_) {
    other.pid_ = 0;
    other.in_ = -1;
    other.out_ = -1;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) wait();
    if (out_ >= 0) ::close(static_cast<int>(out_));
}

std::string ChildProcess::read_line() {
    std::string line;
    char c;
    while (true) {
        ssize_t n = ::read(static_cast<int>(out_), &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') return line;
        line.push_back(c);
    }
}

void ChildProcess::wait_until_named(std::string_view name) {
    constexpr std::size_t kKernelNameBytes = 15;
    const std::string wanted(name.substr(0, kKernelNameBytes));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
        std::string seen;
        if (std::getline(comm, seen) && seen == wanted) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    throw std::runtime_error("the child never took the name " + wanted);
}

void ChildProcess::write(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(static_cast<int>(in_), text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("write to child failed");
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ChildProcess::close_input() {
    if (in_ >= 0) ::close(static_cast<int>(in_));
    in_ = -1;
}

int ChildProcess::wait() {
    close_input();
    if (!waited_ && pid_ > 0) {
        while (::waitpid(static_cast<pid_t>(pid_), &status_, 0) < 0 && errno == EINTR) {
        }
        waited_ = true;
    }
    return status_;
}

}  // namespace zode::test
