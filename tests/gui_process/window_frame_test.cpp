#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "support/build_paths.hpp"
#include "support/demo_repo.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_snapshot.hpp"
#include "support/x_display.hpp"

extern char** environ;

namespace zode {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::xdotool;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

void PrintTo(const Rect& r, std::ostream* out) { *out << r.width << "×" << r.height << "+" << r.x << "+" << r.y; }

std::string point(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// The program's window as the X server has it (none: not mapped yet).
Rect window_rect() {
    Rect r;
    if (FILE* pipe = ::popen("xwininfo -name 'TRV Zode' 2>/dev/null", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe)) {
            std::sscanf(line, " Absolute upper-left X: %d", &r.x);
            std::sscanf(line, " Absolute upper-left Y: %d", &r.y);
            std::sscanf(line, " Width: %d", &r.width);
            std::sscanf(line, " Height: %d", &r.height);
        }
        ::pclose(pipe);
    }
    return r;
}

// Waits for a condition that normally holds within a fraction of a second;
// the limit only ends a test that would hang.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(25ms);
    }
    return true;
}

// Until the window has stood still for three looks in a row.
Rect settled_rect() {
    Rect last = window_rect();
    for (int quiet = 0; quiet < 3;) {
        std::this_thread::sleep_for(50ms);
        const Rect now = window_rect();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
    return last;
}

// Opens the window menu on the title bar of the window at `w` and picks
// "Закрыть". The menu opens at the pointer; under a window manager it holds
// "Восстановить", "Переместить", "Размер", "Свернуть", "Развернуть" and
// "Закрыть", lines of 13 points and 8 of spacing. Each step waits until the
// screen shows the last one's result: the menu drawn, the item lit.
bool close_by_window_menu(const Rect& w) {
    const int x = w.x + 330, y = w.y + 24 + 9 + 5 * 21 + 6;
    auto changes = [&](const std::function<bool()>& act) {
        const auto before = test::screen_colour(x, y);
        return before && act() && eventually([&] { return test::screen_colour(x, y) != before; }, 10s);
    };
    return xdotool("mousemove " + point(w.x + 300, w.y + 24)) && changes([] { return xdotool("click 3"); }) &&
           changes([&] { return xdotool("mousemove " + point(x, y)); }) && xdotool("click 1");
}

// Marivento-Zode in a process group of its own, so that anything it leaves
// running can be found; its output goes to files.
class Program {
public:
    Program(const std::vector<std::string>& args, const fs::path& out_dir) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (out_dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, (out_dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<std::string> all{ZODE_EXECUTABLE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, ZODE_EXECUTABLE, &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (pid_ > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }
    ~Program() {
        if (pid_ > 0 && !ended_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (pidfd_ >= 0) ::close(pidfd_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0 && pidfd_ >= 0; }

    // Waits for the end (the pid file descriptor turns readable at the exit);
    // the exit code, or -1 after `limit` or a signal.
    int wait(std::chrono::milliseconds limit) {
        pollfd fd{pidfd_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(limit.count())) != 1) return -1;
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Whether any process of its group still runs.
    [[nodiscard]] bool group_alive() const { return ::kill(-pid_, 0) == 0; }

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool ended_ = false;
};

// The screen at a test's first failure, when it happens: a test goes on
// after a failed EXPECT and may close the window before its end. Named
// beforehand: the report is made under the test framework's lock.
class PictureAtFailure : public testing::EmptyTestEventListener {
public:
    PictureAtFailure()
        : file_(fs::temp_directory_path() /
                (std::string("zode-") + testing::UnitTest::GetInstance()->current_test_info()->name() + ".png")) {}

    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (!result.failed() || taken_) return;
        taken_ = true;
        if (test::write_screen_picture(file_)) std::printf("the screen at the failure: %s\n", file_.c_str());
    }

private:
    fs::path file_;
    bool taken_ = false;
};

// The program's window under a window manager (openbox), driven with the
// pointer and the keyboard as a user drives it.
class RealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v xdotool >/dev/null && command -v xwininfo >/dev/null") != 0)
            GTEST_SKIP() << "xdotool and xwininfo are not installed";
        display_ = std::make_unique<test::XDisplay>(1920, 1080);
        if (!display_->ok()) GTEST_SKIP() << "no Xvfb";
        if (!display_->start_window_manager()) GTEST_SKIP() << "openbox could not be started";
        picture_ = new PictureAtFailure;
        testing::UnitTest::GetInstance()->listeners().Append(picture_);
    }

    void TearDown() override {
        if (picture_) delete testing::UnitTest::GetInstance()->listeners().Release(picture_);
        picture_ = nullptr;
        program_.reset();
        display_.reset();
    }

    Program& launch(const std::vector<std::string>& args) {
        program_.reset();
        program_ = std::make_unique<Program>(args, dir.path());
        return *program_;
    }

    // HOME and its XDG folders below `home`, for the programs started after.
    static void use_home(const fs::path& home) {
        fs::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    }

    // Waits until the window is shown at its first size, in the middle of
    // the screen (the manager may map it elsewhere first).
    static Rect shown_window() {
        const Rect centred{240, 90, 1440, 900};
        eventually([&] { return window_rect() == centred; });
        // The manager gives the new window the keyboard; a press before that
        // is the manager's own.
        eventually([] {
            auto focused = platform::run_captured("/usr/bin/xdotool", {"getwindowfocus", "getwindowname"}, 4096);
            return focused && focused->out == "TRV Zode\n";
        });
        // The window is mapped before its first frame, and a press that comes
        // before there is anything to press is nobody's: wait for the title
        // bar to be drawn (it is lighter than the window's first black).
        eventually([&] {
            const auto colour = test::screen_colour(centred.x + 400, centred.y + 24);
            return colour && std::ranges::any_of(*colour, [](int c) { return c > 16; });
        });
        return window_rect();
    }

    test::TempDir dir;

private:
    std::unique_ptr<test::XDisplay> display_;
    std::unique_ptr<Program> program_;
    PictureAtFailure* picture_ = nullptr;  // owned by the listeners while the test runs
};

// The drawn title bar through the whole frame: a drag moves the window, a
// double click maximises it and another restores it, and the window menu's
// "Закрыть" ends the program.
TEST_F(RealWindow, TheTitleBarMovesMaximisesRestoresAndCloses) {
    use_home(dir / "home");
    Program& program = launch({"ui", "--preview"});
    ASSERT_TRUE(program.started());
    const Rect start = shown_window();
    ASSERT_EQ(start, (Rect{240, 90, 1440, 900}));

    // The manager takes the pointer a moment after the frame has asked it to;
    // until then the pointer goes back and forth, past the drag threshold.
    const int px = start.x + 400, py = start.y + 24;
    ASSERT_TRUE(xdotool("mousemove " + point(px, py)));
    ASSERT_TRUE(xdotool("mousedown 1"));
    for (int i = 0; i < 400 && window_rect() == start; ++i) {
        ASSERT_TRUE(xdotool("mousemove " + point(px + 20 + i % 2 * 4, py + 10)));
        std::this_thread::sleep_for(25ms);
    }
    ASSERT_TRUE(xdotool("mousemove " + point(px + 120, py + 60)));
    settled_rect();
    ASSERT_TRUE(xdotool("mouseup 1"));
    const Rect moved = settled_rect();
    SCOPED_TRACE("from " + testing::PrintToString(start) + " to " + testing::PrintToString(moved));
    // The pointer went 120 × 60 from the press; the drag began 20 × 10 on.
    ASSERT_GE(moved.x - start.x, 90);
    ASSERT_LE(moved.x - start.x, 120);
    ASSERT_GE(moved.y - start.y, 45);
    ASSERT_LE(moved.y - start.y, 60);
    ASSERT_EQ(moved.width, 1440);
    ASSERT_EQ(moved.height, 900);

    ASSERT_TRUE(xdotool("mousemove " + point(moved.x + 400, moved.y + 24)));
    ASSERT_TRUE(xdotool("click --repeat 2 --delay 40 1"));
    EXPECT_TRUE(eventually([] { return window_rect() == Rect{0, 0, 1920, 1080}; }, 10s))
        << testing::PrintToString(window_rect());

    // The manager may report the new size before the window has drawn at
    // it; a press on what is still black is nobody's.
    EXPECT_TRUE(eventually([] {
        const auto colour = test::screen_colour(400, 24);
        return colour && std::ranges::any_of(*colour, [](int c) { return c > 16; });
    }, 10s));
    settled_rect();
    ASSERT_TRUE(xdotool("mousemove " + point(400, 24)));
    ASSERT_TRUE(xdotool("click --repeat 2 --delay 40 1"));
    EXPECT_TRUE(eventually([&] { return window_rect() == moved; }, 10s)) << testing::PrintToString(window_rect());

    ASSERT_TRUE(close_by_window_menu(settled_rect()));
    EXPECT_EQ(program.wait(10s), 0);
}

// The catalog refresh hangs on a server that never answers; closing the
// window ends the program at once all the same, with code 0, and nothing of
// it goes on writing afterwards. The three ways to close take turns.
TEST_F(RealWindow, ClosingWhileAJobStallsEndsAtOnce) {
    fs::create_directories(dir / "world");
    const test::DemoWorld world = test::make_demo_world(dir / "world");
    test::HttpsServer server;
    server.serve_directory("/repo/", dir / "world/repo");
    const std::string stalled = "/repo/metadata/2.root.json";
    server.script(stalled, {.stall = true});
    ::setenv("SSL_CERT_FILE", server.ca_file().c_str(), 1);

    struct Close {
        const char* what;
        std::function<bool(const Rect&)> act;
    } closes[] = {
        {"the window menu's \"Закрыть\"", close_by_window_menu},
        {"the title bar's ×",
         [](const Rect& w) { return xdotool("mousemove " + point(w.x + w.width - 25, w.y + 24)) && xdotool("click 1"); }},
        {"the window manager (Alt+F4)", [](const Rect&) { return xdotool("key alt+F4"); }},
    };
    auto stalled_requests = [&] {
        const auto requests = server.requests();
        return std::ranges::count(requests, stalled, &test::LoggedRequest::path);
    };
    std::vector<double> seconds;
    for (int run = 0; run < 20; ++run) {
        const Close& close = closes[run % std::size(closes)];
        SCOPED_TRACE("run " + std::to_string(run) + ", closed by " + close.what);
        const fs::path home = dir / ("home" + std::to_string(run));
        use_home(home);
        const auto before = stalled_requests();
        Program& program = launch({"ui", "--repository", server.origin() + "/repo", "--trust-root",
                                   world.trust_root.string(), "--game", world.game.string()});
        ASSERT_TRUE(program.started());
        const Rect shown = shown_window();
        ASSERT_EQ(shown, (Rect{240, 90, 1440, 900}));
        // The refresh is under way and stuck.
        ASSERT_TRUE(eventually([&] { return stalled_requests() > before; }));

        ASSERT_TRUE(close.act(shown));
        const auto closed = Clock::now();
        const int code = program.wait(30s);
        seconds.push_back(std::chrono::duration<double>(Clock::now() - closed).count());
        EXPECT_EQ(code, 0);
        EXPECT_LE(seconds.back(), 2.0);

        // Nothing of the program is left: no process of its group, no file
        // that changes after its end.
        EXPECT_FALSE(program.group_alive());
        const test::Tree at_end = test::snapshot_tree(home);
        const test::Tree game_at_end = test::snapshot_tree(world.game);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(test::tree_difference(at_end, test::snapshot_tree(home)), "");
        EXPECT_EQ(test::tree_difference(game_at_end, test::snapshot_tree(world.game)), "");
        if (HasFailure()) break;
    }
    std::printf("from the close to the end, seconds: %s\n", testing::PrintToString(seconds).c_str());
}

}  // namespace
}  // namespace zode
