#pragma once

// The built executable run as a user runs it: a home folder of its own, the
// demo repository and game folder, both output streams and the exit code.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/path_text.hpp"
#include "support/demo_repo.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_snapshot.hpp"

namespace zode::test {

using Args = std::vector<std::string>;

class CommandLine : public testing::Test {
protected:
    CommandLine();

    // Marivento-Zode ARGS with the home folder of this test.
    ProgramRun zode(const Args& args) const;
    // The same with the demo repository and the game folder added.
    ProgramRun zode_on_game(const Args& args) const;
    Args repository_args() const;
    Args game_args() const { return {"--game", world.game.string()}; }

    // Everything under the game folder.
    Tree game_tree() const { return snapshot_tree(world.game); }
    std::filesystem::path in_game(const std::string& relative) const { return world.game / path_from_utf8(relative); }

    TempDir tmp;
    std::filesystem::path home;
    DemoWorld world;
    ProgramEnvironment environment;
};

// A run that succeeded with exactly `out` and nothing on standard error.
void expect_success(const ProgramRun& run, const std::string& out);
// A run that failed with exit code 1, `err` plus a newline on standard error
// and exactly `out` printed before.
void expect_failure(const ProgramRun& run, const std::string& err, const std::string& out = "");

Args operator+(Args left, const Args& right);

}  // namespace zode::test
