#include "support/x_display.hpp"

// Before Xlib, whose Status macro would hide the error type.
#include "platform/process.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace zode::test {

namespace {

pid_t spawn(const std::string& program, std::vector<std::string> args, int keep_fd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, 3);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

void end(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

// A window manager is there once its check window names itself.
bool managed(Display* display) {
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) != 0 ||
        !data || count != 1) {
        if (data) XFree(data);
        return false;
    }
    XFree(data);
    return true;
}

}  // namespace

XDisplay::XDisplay(int width, int height) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    xvfb_ = spawn("/usr/bin/Xvfb", {"-displayfd", "3", "-screen", "0",
                                    std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                                    "-noreset"},
                  fds[1]);
    ::close(fds[1]);
    std::string number;
    char c;
    while (xvfb_ > 0) {
        ssize_t n = ::read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        number.push_back(c);
    }
    ::close(fds[0]);
    if (number.empty()) {
        end(xvfb_);
        return;
    }
    name_ = ":" + number;
    if (const char* old = std::getenv("DISPLAY")) previous_display_ = old;
    ::setenv("DISPLAY", name_.c_str(), 1);
}

XDisplay::~XDisplay() {
    stop_window_manager();
    end(xvfb_);
    if (previous_display_)
        ::setenv("DISPLAY", previous_display_->c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

bool XDisplay::start_window_manager() {
    if (!ok() || ::access("/usr/bin/openbox", X_OK) != 0) return false;
    window_manager_ = spawn("/usr/bin/openbox", {"--sm-disable"});
    if (window_manager_ <= 0) return false;
    Display* display = XOpenDisplay(name_.c_str());
    if (!display) return false;
    bool up = false;
    // Openbox takes a fraction of a second; a stall of many seconds is a failure.
    for (int i = 0; i < 400 && !up; ++i) {
        up = managed(display);
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    XCloseDisplay(display);
    return up;
}

void XDisplay::stop_window_manager() { end(window_manager_); }

bool xdotool(const std::string& args) {
    const char* path = std::getenv("PATH");
    auto program = platform::find_program("xdotool", path ? path : "/usr/bin");
    if (!program) return false;
    std::vector<std::string> words;
    std::istringstream in(args);
    for (std::string w; in >> w;) words.push_back(w);
    auto run = platform::run_captured(*program, words, 4096);
    return run && run->exit_code == 0;
}

}  // namespace zode::test
