#include "support/video_clip.hpp"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/program_run.hpp"

namespace fs = std::filesystem;

namespace zode::test {

namespace {

fs::path find_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        fs::path candidate = fs::path(dir) / name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    throw std::runtime_error(std::string(name) + " is not installed");
}

}  // namespace

fs::path make_clip(const fs::path& path, const ClipSpec& spec) {
    std::string duration = fmt::format("{}", spec.seconds);
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-y"};
    if (spec.video) {
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 fmt::format("color=c={}:s={}x{}:r=25:d={}", spec.colour, spec.width, spec.height,
                                             duration)});
    }
    if (spec.audio) args.insert(args.end(), {"-f", "lavfi", "-i", fmt::format("sine=frequency=440:d={}", duration)});
    if (spec.video) args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (spec.audio) args.insert(args.end(), {"-c:a", "aac"});
    if (spec.index_first) args.insert(args.end(), {"-movflags", "+faststart"});
    args.insert(args.end(), {"-t", duration, path.string()});

    ProgramEnvironment environment{.home = path.parent_path(), .variables = {}, .working_dir = std::nullopt};
    ProgramRun run = run_program(find_on_path("ffmpeg"), args, environment);
    if (run.exit_code != 0) throw std::runtime_error("ffmpeg failed: " + run.err);
    return path;
}

std::string file_url(const fs::path& path) { return "file://" + fs::absolute(path).string(); }

}  // namespace zode::test
