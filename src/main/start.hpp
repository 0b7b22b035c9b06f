#pragma once

// The start-up order of the process, up to the one thing it then does.

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "main/launch_options.hpp"

namespace zode {

// What the process may learn about itself; filled from the system by `run`.
struct StartEnvironment {
    Result<std::filesystem::path> executable;
    Result<std::filesystem::path> profile;  // profile_folder
    // Pins an appended record; a seam for tests of concurrent starts.
    std::function<Status(const std::filesystem::path&, const Source&)> pin = pin_source;
};
StartEnvironment system_start_environment();

struct PrintText {
    std::string text;
};
struct RunCommand {
    Command command;
    CommandInputs inputs;
};
struct OpenWindow {
    LaunchOptions options;
};
struct ApplyUpdateJob {
    std::filesystem::path job;
};
using StartDecision = std::variant<PrintText, RunCommand, OpenWindow, ApplyUpdateJob>;

// Every start-up step before the command runs; `arguments` begins with the
// program path.
Result<StartDecision> decide_start(const std::vector<std::string>& arguments, const StartEnvironment& environment);

// Runs a decision: prints, runs the command, applies the job (writing
// result.txt) or opens the window.
// Without `window` the window is refused.
Status carry_out(const StartDecision& decision, std::ostream& out, const std::function<Status(const LaunchOptions&)>& window = {});

}  // namespace zode
