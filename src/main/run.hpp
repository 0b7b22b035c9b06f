#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "main/launch_options.hpp"

namespace zode {

// Opens the window; the process entry passes it in, since the window sits
// above the command line. Unset: the window is refused.
using WindowRunner = std::function<Status(const LaunchOptions&)>;

// The whole start-up of this process and the one thing it then does;
// `arguments` begins with the program path.
Status run(const std::vector<std::string>& arguments, std::ostream& out, const WindowRunner& window = {});

// Runs `run` and turns its result into the exit code, printing the full form
// of an error to standard error; standard output and error are flushed.
int report_error_and_exit(int argc, char** argv, const WindowRunner& window = {});

// The process entry's whole body: report_error_and_exit, then the end of the
// process once the streams are flushed. Job and report threads are never
// joined, so no static destructor runs under them.
[[noreturn]] void run_process(int argc, char** argv, const WindowRunner& window);

}  // namespace zode
