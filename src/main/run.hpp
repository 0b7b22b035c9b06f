#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace zode {

// The whole start-up of this process and the one thing it then does;
// `arguments` begins with the program path.
Status run(const std::vector<std::string>& arguments, std::ostream& out);

// The process entry: runs `run` and turns its result into the exit code,
// printing the full form of an error to standard error.
int report_error_and_exit(int argc, char** argv);

}  // namespace zode
