#pragma once

// A second process for tests: started with pipes on its standard input and
// output, so that a test can wait for a line it prints and tell it to finish
// by closing its input.

#include <sys/types.h>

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

    [[nodiscard]] pid_t pid() const { return pid_; }
    // One line of the child's output without the newline; empty at its end.
    std::string read_line();
    // Writes `text` to the child's input.
    void write(std::string_view text);
    void close_input();
    // posix_spawn returns once the child has its new memory, a moment before
    // the kernel renames it after the program: a test that needs the process
    // listed under `name` (cut like the kernel's, to 15 bytes) waits here.
    void wait_until_named(std::string_view name);
    // Closes the input and waits for the exit; the exit status as waitpid gives it.
    int wait();

private:
    pid_t pid_ = -1;
    int in_ = -1;   // the child's standard input, our end
    int out_ = -1;  // the child's standard output, our end
    bool waited_ = false;
    int status_ = 0;
};

}  // namespace zode::test
