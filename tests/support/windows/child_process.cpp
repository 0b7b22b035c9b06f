#include "support/child_process.hpp"

// windows.h first: the process list needs its types.
#include "platform/windows/native.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/process.hpp"
#include "support/windows/spawn.hpp"

namespace zode::test {

namespace {

HANDLE handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

void close(std::intptr_t& value) {
    if (value != -1) ::CloseHandle(handle(value));
    value = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& arg0) {
    Pipe to_child = make_pipe();
    Pipe from_child = make_pipe();
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = to_child.read;
    start.hStdOutput = from_child.write;
    start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    const bool started = start_process(program, arg0.empty() ? program : arg0, args, nullptr, nullptr, start,
                                       {to_child.read, from_child.write}, info);
    ::CloseHandle(to_child.read);
    ::CloseHandle(from_child.write);
    in_ = reinterpret_cast<std::intptr_t>(to_child.write);
    out_ = reinterpret_cast<std::intptr_t>(from_child.read);
    if (!started) {
        close(in_);
        close(out_);
        throw std::runtime_error("CreateProcessW failed: " + program);
    }
    ::CloseHandle(info.hThread);
    process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
    pid_ = info.dwProcessId;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), in_(other.in_), out_(other.out_), process_(other.process_), waited_(other.waited_),
      status_(other.status_) {
    other.pid_ = 0;
    other.in_ = -1;
    other.out_ = -1;
    other.process_ = -1;
}

ChildProcess::~ChildProcess() {
    if (process_ != -1) wait();
    close(process_);
    close(out_);
}

std::string ChildProcess::read_line() {
    std::string line;
    char c;
    DWORD got = 0;
    while (::ReadFile(handle(out_), &c, 1, &got, nullptr) && got == 1 && c != '\n') line.push_back(c);
    return line;
}

void ChildProcess::wait_until_named(std::string_view name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& process : platform::list_processes())
            if (process.pid == pid_ && process.name == name) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    throw std::runtime_error("the child is never listed as " + std::string(name));
}

void ChildProcess::write(std::string_view text) {
    while (!text.empty()) {
        DWORD wrote = 0;
        if (!::WriteFile(handle(in_), text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) || wrote == 0)
            throw std::runtime_error("write to child failed");
        text.remove_prefix(wrote);
    }
}

void ChildProcess::close_input() { close(in_); }

int ChildProcess::wait() {
    close_input();
    if (!waited_ && process_ != -1) {
        DWORD code = 0;
        if (::WaitForSingleObject(handle(process_), INFINITE) == WAIT_OBJECT_0 &&
            ::GetExitCodeProcess(handle(process_), &code))
            status_ = static_cast<int>(code);
        else
            status_ = -1;
        waited_ = true;
    }
    return status_;
}

}  // namespace zode::test
