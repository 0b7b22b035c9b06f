#include "e2e/command_line.hpp"

#include "support/build_paths.hpp"

namespace zode::test {

namespace fs = std::filesystem;

CommandLine::CommandLine()
    : home(tmp / "home"), world((fs::create_directories(tmp / "world"), make_demo_world(tmp / "world"))) {
    fs::create_directories(home);
    environment.home = home;
}

ProgramRun CommandLine::zode(const Args& args) const { return run_program(ZODE_EXECUTABLE, args, environment); }

ProgramRun CommandLine::zode_on_game(const Args& args) const { return zode(args + repository_args() + game_args()); }

Args CommandLine::repository_args() const {
    return {"--repository", world.repository_url, "--trust-root", world.trust_root.string()};
}

void expect_success(const ProgramRun& run, const std::string& out) {
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 0);
}

void expect_failure(const ProgramRun& run, const std::string& err, const std::string& out) {
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err + "\n");
    EXPECT_EQ(run.exit_code, 1);
}

Args operator+(Args left, const Args& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

}  // namespace zode::test
