#pragma once

// run_program with the arguments as UTF-16 code units, for command lines that
// no UTF-8 text can spell (an unpaired surrogate).

#include <string>
#include <vector>

#include "support/program_run.hpp"

namespace zode::test {

ProgramRun run_program_wide(const std::filesystem::path& program, const std::vector<std::wstring>& args,
                            const ProgramEnvironment& environment);

}  // namespace zode::test
