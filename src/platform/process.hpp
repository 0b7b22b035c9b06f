#pragma once

// Other processes: the process list (tool-help snapshot on Windows, /proc
// here), whether a process still runs, and starting a detached program.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace zode::platform {

struct ProcessInfo {
    std::uint32_t pid = 0;
    // Names to match a program by: the kernel's process name, the base name of
    // the executable and the base name of the first argument (so that
    // "C:\...\Game.exe" run under Wine is seen). Unreadable ones are empty.
    std::string name;
    std::string exe_name;
    std::string arg0_name;
};

// Every process that can be read; unreadable processes are left out. With
// `read_more`, the executable's and the first argument's names are read only
// for a process whose kernel name it accepts; the others carry that name only
// (reading a process's files is what a listing costs).
std::vector<ProcessInfo> list_processes(const std::function<bool(std::string_view name)>& read_more = {});

// True while the process exists and is not a zombie.
bool process_running(std::uint32_t pid);

// Starts `program` with `args` (not including the program itself as argv[0],
// which is set to the program path) in a new session, standard handles on
// /dev/null and no inherited descriptors; does not wait. Gives the child's pid.
Result<std::uint32_t> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// The first executable regular file named `name` in the folders of
// `search_path` (a PATH value); empty and relative entries are skipped.
std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path);

struct CapturedRun {
    int exit_code = -1;  // -1 when it ended by a signal
    std::string out;     // at most the limit's bytes of its standard output
    bool out_cut = false;  // it printed more than the limit
};

// Runs `program` with `args` (argv[0] = the program path) to its end, without
// a shell: standard input on /dev/null, standard error shared with this
// process, no other inherited descriptors. Blocks the calling thread.
Result<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 std::size_t out_limit);

}  // namespace zode::platform
