#pragma once

// A second process for tests: started with pipes on its standard input and
// output, so that a test can wait for a line it prints and tell it to finish
// by closing its input. One header, a side per system (posix/, windows/).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zode::test {

class ChildProcess {
public:
    // Starts `program` with argv[0] = `arg0` (the program path when empty).
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& arg0 = {});
    // Starts zode_test_helper COMMAND ARGS...
    static ChildProcess helper(const std::string& command, const std::vector<std::string>& args = {},
                               const std::string& arg0 = {});
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess& operator=(ChildProcess&&) = delete;
    // Closes the input and waits.
    ~ChildProcess();

    [[nodiscard]] std::uint32_t pid() const { return pid_; }
    // One line of the child's output without the newline; empty at its end.
    std::string read_line();
    // Writes `text` to the child's input.
    void write(std::string_view text);
    void close_input();
    // posix_spawn returns once the child has its new memory, a moment before
    // the kernel renames it after the program: a test that needs the process
    // listed under `name` (cut like the kernel's, to 15 bytes) waits here.
    // Windows lists a process under its executable's name from its start.
    void wait_until_named(std::string_view name);
    // Closes the input and waits for the exit; the exit status as waitpid gives
    // it (Windows: the exit code). 0 on both when it exited with 0.
    int wait();

private:
    std::uint32_t pid_ = 0;
    // Descriptors or HANDLEs, -1 when closed.
    std::intptr_t in_ = -1;       // the child's standard input, our end
    std::intptr_t out_ = -1;      // the child's standard output, our end
    std::intptr_t process_ = -1;  // Windows: the process, to wait on
    bool waited_ = false;
    int status_ = 0;
};

}  // namespace zode::test
