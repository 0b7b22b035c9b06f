#include "support/xvfb.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zode::test {
namespace {

class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        pid_ = ::fork();
        if (pid_ == 0) {
            // The write end must survive exec for -displayfd.
            ::fcntl(fds[1], F_SETFD, 0);
            int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                     "-noreset", "+extension", "GLX", "-ardelay", "1500", "-arinterval", "10", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            return;
        }
        // The server writes the display number once it accepts connections.
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        while (::poll(&wait, 1, 20000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) return;
        display_ = ":" + number;
        ::setenv("DISPLAY", display_.c_str(), 1);
        keep_gl_driver_loaded();
    }

    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }

private:
    // GLFW unloads Mesa's driver when its last window closes. The driver's
    // one-time allocations are left behind for LeakSanitizer, which looks at
    // them at exit, when their module is gone: nameless, its suppressions
    // cannot match them. Loaded for good, the driver keeps its name on them.
    static void keep_gl_driver_loaded() {
#if defined(__SANITIZE_ADDRESS__)
        glob_t found{};
        if (::glob("/usr/lib/*/dri/swrast_dri.so", 0, nullptr, &found) == 0)
            for (std::size_t i = 0; i < found.gl_pathc; ++i)
                ::dlopen(found.gl_pathv[i], RTLD_NOW | RTLD_NODELETE);
        ::globfree(&found);
#endif
    }

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace

const std::string& xvfb_display() {
    static Xvfb server;
    return server.display();
}

}  // namespace zode::test
