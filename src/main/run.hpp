#pragma once

#include "core/error.hpp"

namespace zode {

// The process entry: runs `run` and turns its result into the exit code,
// printing the full form of an error to standard error.
int report_error_and_exit(int argc, char** argv);

}  // namespace zode
