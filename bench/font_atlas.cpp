// Builds the interface fonts at several points-to-pixels factors and prints
// the CPU time it takes and the size of the atlas texture it makes. A window
// builds its fonts once, in a fresh process, so each round runs in a child
// of its own: memory freed by an earlier round would make later ones look
// cheaper than any start is. Goals: 50 ms at factor 1, 150 ms at factor 3.
// Also printed: what widening the atlas to RGBA costs (the GL backend's own
// upload does it; the window uploads one byte a pixel).

#include <imgui.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/fonts.hpp"

namespace {

constexpr int kRounds = 5;

double cpu_ms() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Round {
    double build_ms = -1, widen_ms = -1;
    int glyphs = 0, width = 0, height = 0;
    long faults = 0;
};

// One round in a fresh child; a failed one reports a negative time.
Round fresh_round(float factor) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        Round round;
        ImGui::CreateContext();
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        const double start = cpu_ms();
        if (zode::platform::build_fonts(atlas, factor)) {
            unsigned char* pixels = nullptr;
            atlas.GetTexDataAsAlpha8(&pixels, &round.width, &round.height);
            const double built = cpu_ms();
            rusage after{};
            ::getrusage(RUSAGE_SELF, &after);
            atlas.GetTexDataAsRGBA32(&pixels, &round.width, &round.height);
            round.build_ms = built - start;
            round.widen_ms = cpu_ms() - built;
            round.faults = after.ru_minflt - before.ru_minflt;
            for (const ImFont* font : atlas.Fonts) round.glyphs += font->Glyphs.Size;
        }
        (void)!::write(fds[1], &round, sizeof round);
        ::_exit(0);
    }
    ::close(fds[1]);
    Round round;
    if (pid < 0 || ::read(fds[0], &round, sizeof round) != sizeof round) round = {};
    ::close(fds[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return round;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

}  // namespace

int main() {
    std::printf("fonts, CPU time of a fresh process, %d rounds: min / median / max\n", kRounds);
    for (float factor : {1.0f, 1.25f, 1.5f, 2.0f, 3.0f}) {
        std::vector<double> build, widen, faults;
        Round last;
        for (int i = 0; i < kRounds; ++i) {
            last = fresh_round(factor);
            if (last.build_ms < 0) {
                std::printf("factor %.2f: the fonts failed to build\n", double(factor));
                return 1;
            }
            build.push_back(last.build_ms);
            widen.push_back(last.widen_ms);
            faults.push_back(static_cast<double>(last.faults));
        }
        const Spread b = spread(build), w = spread(widen), f = spread(faults);
        const double goal = factor == 1.0f ? 50 : factor == 3.0f ? 150 : 0;
        std::printf("factor %.2f: %d glyphs, atlas %d x %d\n", double(factor), last.glyphs, last.width, last.height);
        std::printf("  build      %7.1f %7.1f %7.1f ms", b.min, b.median, b.max);
        if (goal > 0) std::printf("   goal ≤ %.0f ms: %s", goal, b.median <= goal ? "met" : "MISSED");
        std::printf("\n  page faults %6.0f %7.0f %7.0f\n", f.min, f.median, f.max);
        std::printf("  RGBA widening (not done by the window) %.1f %.1f %.1f ms\n", w.min, w.median, w.max);
    }
}
