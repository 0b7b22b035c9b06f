// The start of whole processes, in CPU time (user + system, from wait4), each
// against the yardstick measured in the same run: `sha256sum` of a small file.
// - `--version` and `list` on a local repository. Goal: at most 2× sha256sum
//   and at most 15 ms.
// - `ui --preview --screenshot` under Xvfb, exec to picture written. Goal:
//   at most 0.6 s; then its stages: the start with the window module up to a
//   display that refuses it, a GL context, the fonts at factors 1 and 3
//   (goals 50 ms and 150 ms) and the PNG encoding of the picture.
// Each row gives the minimum, median and maximum of the rounds.
// Usage: bench_startup [PROGRAM]

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/image.hpp"
#include "platform/fonts.hpp"
#include "platform/screenshot.hpp"
#include "support/build_paths.hpp"
#include "support/demo_repo.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace zode;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 5;

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

void print_row(const char* what, const Spread& ms, const char* unit = "ms") {
    std::printf("  %-52s %8.1f %8.1f %8.1f %s\n", what, ms.min, ms.median, ms.max, unit);
}

// The child's CPU time in milliseconds; its output goes to /dev/null.
double child_cpu_ms(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> env_copies;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('=') + 1);
        bool replaced = std::any_of(environment.begin(), environment.end(),
                                    [&](const std::string& mine) { return mine.starts_with(key); });
        if (!replaced) env_copies.push_back(entry);
    }
    env_copies.insert(env_copies.end(), environment.begin(), environment.end());
    std::vector<char*> envp, argv;
    for (auto& e : env_copies) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_copies = args;
    for (auto& a : arg_copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The process's CPU time used by `work`, in milliseconds.
double cpu_ms(const std::function<void()>& work) {
    auto now = [] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    };
    const double before = now();
    work();
    return now() - before;
}

void print_ratio(const char* what, const Spread& ours, const Spread& yardstick, double goal_ratio, double goal_ms) {
    const double ratio = ours.median / yardstick.median;
    std::printf("  %-52s %8.2f× sha256sum (goal ≤ %.1f×: %s), %.1f ms (goal ≤ %.0f ms: %s)\n", what, ratio, goal_ratio,
                ratio <= goal_ratio ? "met" : "MISSED", ours.median, goal_ms, ours.median <= goal_ms ? "met" : "MISSED");
}

}  // namespace

// The program measured is the one built beside this bench, or the one named
// by the first argument (an older build, for a comparison).
int main(int argc, char** argv) {
    try {
        test::TempDir dir;
        const fs::path small = dir / "small.txt";
        std::ofstream(small) << "a small file\n";
        const fs::path home = dir / "home";
        fs::create_directories(home);
        fs::create_directories(dir / "world");
        const test::DemoWorld world = test::make_demo_world(dir / "world");
        const std::vector<std::string> env = {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                              "XDG_CONFIG_HOME=" + (home / ".config").string()};
        const std::string program = argc > 1 ? argv[1] : ZODE_EXECUTABLE;
        const std::vector<std::string> list = {program, "list", "--repository", world.repository_url, "--trust-root",
                                               world.trust_root.string()};
        child_cpu_ms(list, env);  // the first refresh fills the profile

        const std::string display = test::xvfb_display();
        const fs::path shot = dir / "shot.png";
        const std::vector<std::string> ui = {program, "ui", "--preview", "--screenshot", shot.string(), "--theme", "dark"};

        std::vector<double> sha, version, listing, window, refused;
        for (int round = 0; round < kRounds; ++round) {
            sha.push_back(child_cpu_ms({"sha256sum", small.string()}));
            version.push_back(child_cpu_ms({program, "--version"}, env));
            listing.push_back(child_cpu_ms(list, env));
            if (!display.empty()) {
                window.push_back(child_cpu_ms(ui, env));
                refused.push_back(child_cpu_ms(ui, [&] {
                    auto e = env;
                    e.push_back("DISPLAY=:65000");  // no server: the window fails right after the module loads
                    return e;
                }()));
            }
        }
        std::printf("whole processes, CPU time, %d rounds:%*s min   median      max\n", kRounds, 26, "");
        const Spread yardstick = spread(sha), ours_version = spread(version), ours_list = spread(listing);
        print_row("sha256sum of a small file (the yardstick)", yardstick);
        print_row("Marivento-Zode --version", ours_version);
        print_row("Marivento-Zode list (local repository)", ours_list);
        print_ratio("--version", ours_version, yardstick, 2, 15);
        print_ratio("list", ours_list, yardstick, 2, 15);
        if (display.empty()) {
            std::printf("no Xvfb: the window rows are left out\n");
            return 0;
        }
        const Spread whole = spread(window);
        print_row("ui --preview --screenshot, exec to picture written", whole);
        std::printf("  %-52s %s\n", "", whole.median <= 600 ? "goal ≤ 600 ms: met" : "goal ≤ 600 ms: MISSED");

        std::printf("its stages, %d rounds:%*s min   median      max\n", kRounds, 41, "");
        print_row("start with the window module, to a refused display", spread(refused));

        std::vector<double> gl;
        for (int round = 0; round < kRounds; ++round) {
            gl.push_back(cpu_ms([] {
                if (!glfwInit()) throw std::runtime_error("glfwInit failed");
                glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
                glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
                glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
                glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
                GLFWwindow* w = glfwCreateWindow(1280, 800, "bench", nullptr, nullptr);
                if (!w) throw std::runtime_error("no GL context");
                glfwMakeContextCurrent(w);
                glfwSwapBuffers(w);
                glfwDestroyWindow(w);
                glfwTerminate();
            }));
        }
        print_row("GL 3.3 context (the first round loads the driver)", spread(gl));

        ImGui::CreateContext();
        for (float factor : {1.0f, 3.0f}) {
            std::vector<double> fonts;
            int glyphs = 0;
            for (int round = 0; round < kRounds; ++round) {
                ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
                fonts.push_back(cpu_ms([&] {
                    if (!platform::build_fonts(atlas, factor)) throw std::runtime_error("build_fonts failed");
                    unsigned char* pixels = nullptr;
                    int width = 0, height = 0;
                    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);  // what the window uploads
                }));
                glyphs = 0;
                for (const ImFont* font : atlas.Fonts) glyphs += font->Glyphs.Size;
            }
            const Spread s = spread(fonts);
            const double goal = factor == 1 ? 50 : 150;
            char what[96];
            std::snprintf(what, sizeof what, "fonts at factor %.0f (%d glyphs), goal ≤ %.0f ms: %s", double(factor),
                          glyphs, goal, s.median <= goal ? "met" : "MISSED");
            print_row(what, s);
        }
        ImGui::DestroyContext();

        std::ifstream in(shot, std::ios::binary);
        std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto picture = media::decode_image(png);
        if (!picture) throw std::runtime_error("the screenshot: " + picture.error().full_text());
        std::vector<double> encode;
        for (int round = 0; round < kRounds; ++round) {
            encode.push_back(cpu_ms([&] {
                if (!platform::write_screenshot(dir / "again.png", *picture)) throw std::runtime_error("write failed");
            }));
        }
        char what[96];
        std::snprintf(what, sizeof what, "PNG encoding of the %u×%u picture", picture->width, picture->height);
        print_row(what, spread(encode));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
