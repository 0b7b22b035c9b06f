#pragma once

// What decide_start is given in the tests: an executable named `program` (not
// a real one) and a profile, both below `dir`.

#include <string>

#include "main/start.hpp"
#include "support/temp_dir.hpp"

namespace zode::test {

inline std::filesystem::path start_profile(const TempDir& dir) {
    return dir / "profile" / "marivento" / "Verdalio" / "data";
}

inline StartEnvironment start_environment(const TempDir& dir, const std::string& program = "Marivento-Zode") {
    return StartEnvironment{.executable = dir.write("bin/" + program, "not an executable"),
                            .profile = start_profile(dir)};
}

}  // namespace zode::test
