#include "support/x_display.hpp"

// Before Xlib, whose Status macro would hide the error type.
#include "platform/process.hpp"
#include "platform/screenshot.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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

bool has_property(Display* display, Window window, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int rc = XGetWindowProperty(display, window, property, 0, 1, False, type, &actual, &format, &count, &after, &data);
    if (data) XFree(data);
    return rc == 0 && actual == type && count > 0;
}

// Polls `done` every 25 ms, `tries` times.
template <class F>
bool poll(F done, int tries) {
    for (int i = 0; i < tries; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// A window manager names its check window early in its start-up, and a
// window mapped before it is ready is lost (openbox never maps it): it is
// ready once it has taken a probe window of ours (set WM_STATE on it). The
// probe is mapped again until then; ten seconds of that is a failure.
bool managing(Display* display) {
    const Window root = DefaultRootWindow(display);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    if (!poll([&] { return has_property(display, root, check, XA_WINDOW); }, 400)) return false;
    Window probe = XCreateSimpleWindow(display, root, 0, 0, 16, 16, 0, 0, 0);
    const Atom wm_state = XInternAtom(display, "WM_STATE", False);
    bool up = false;
    for (int i = 0; i < 50 && !up; ++i) {
        XUnmapWindow(display, probe);
        XMapWindow(display, probe);
        XSync(display, False);
        up = poll([&] { return has_property(display, probe, wm_state, wm_state); }, 8);
    }
    XDestroyWindow(display, probe);
    XSync(display, False);
    return up;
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
    const bool up = managing(display);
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

std::optional<std::array<int, 3>> screen_colour(int x, int y) {
    const char* name = std::getenv("DISPLAY");
    Display* display = name ? XOpenDisplay(name) : nullptr;
    if (!display) return std::nullopt;
    std::optional<std::array<int, 3>> colour;
    if (XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap)) {
        const unsigned long pixel = XGetPixel(image, 0, 0);
        colour = std::array<int, 3>{int((pixel & image->red_mask) >> 16), int((pixel & image->green_mask) >> 8),
                                    int(pixel & image->blue_mask)};
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return colour;
}

bool write_screen_picture(const std::filesystem::path& file) {
    const char* name = std::getenv("DISPLAY");
    Display* display = name ? XOpenDisplay(name) : nullptr;
    if (!display) return false;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                              ZPixmap);
    bool written = false;
    if (image) {
        platform::Screenshot picture;
        picture.width = std::uint32_t(attributes.width);
        picture.height = std::uint32_t(attributes.height);
        picture.rgba.reserve(std::size_t(picture.width) * picture.height * 4);
        for (int y = 0; y < attributes.height; ++y) {
            for (int x = 0; x < attributes.width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                picture.rgba.insert(picture.rgba.end(), {std::uint8_t((pixel & image->red_mask) >> 16),
                                                         std::uint8_t((pixel & image->green_mask) >> 8),
                                                         std::uint8_t(pixel & image->blue_mask), 255});
            }
        }
        XDestroyImage(image);
        written = platform::write_screenshot(file, picture).has_value();
    }
    XCloseDisplay(display);
    return written;
}

}  // namespace zode::test
