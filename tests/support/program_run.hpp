#pragma once

// Runs a program to its end as a user would from a shell, with a home folder
// of its own, and keeps what it printed on each stream and its exit code.
// One header, a side per system (posix/, windows/).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zode::test {

struct ProgramRun {
    int exit_code = -1;  // -1 when it ended by a signal
    std::string out;
    std::string err;
};

struct ProgramEnvironment {
    // HOME; XDG_DATA_HOME and XDG_CONFIG_HOME are set below it, so the
    // profile folder is HOME/.local/share. On Windows: USERPROFILE, with
    // LOCALAPPDATA HOME/AppData/Local (where the profile folder is) and APPDATA
    // HOME/AppData/Roaming.
    std::filesystem::path home;
    // Set (a value) or removed (none) on top of this process's environment.
    std::map<std::string, std::optional<std::string>> variables;
    std::optional<std::filesystem::path> working_dir;
    // Started without standard output and standard error, as from a desktop
    // shortcut: both closed (POSIX), no handles at all (Windows).
    bool without_output = false;
};

// Where a run with this home keeps its profile: HOME/.local/share, on Windows
// LOCALAPPDATA.
std::filesystem::path local_data_of(const ProgramEnvironment& environment);

// Starts `program` ARGS (argv[0] = the program path), its standard input on
// the null device, and waits for its end.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const ProgramEnvironment& environment);

}  // namespace zode::test
