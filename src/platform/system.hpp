#pragma once

// The process and its surroundings: executable path, process id, random bytes,
// the precise clock, the known folders and the environment.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace zode::platform {

namespace fs = std::filesystem;

// The running executable (/proc/self/exe; GetModuleFileNameW on Windows).
Result<fs::path> executable_path();
std::uint32_t process_id();
// The platform this build's own releases are made for: "windows-x64", or
// "linux-x64" here.
std::string_view release_platform();
// Cryptographically strong random bytes (getrandom; ProcessPrng on Windows).
Result<std::string> random_bytes(std::size_t count);
// The system time in nanoseconds since 1970 (GetSystemTimePreciseAsFileTime).
std::int64_t system_time_ns();
// Seconds since 1970.
std::int64_t unix_time();

// The program's arguments in UTF-8, its own path first: argv here; on Windows
// the wide command line, since argv there is in the ANSI code page; an
// argument there that is no UTF-16 comes as bytes that are no UTF-8.
std::vector<std::string> command_line(int argc, char** argv);
// Readies the standard streams for the command line: a closed one drops what
// is written to it instead of ending the process (SIGPIPE ignored here); on
// Windows a console shows the UTF-8 that is written.
void prepare_standard_streams();

// An environment variable; nullopt when unset.
std::optional<std::string> environment(const char* name);

// The per-user local application-data folder: $XDG_DATA_HOME when absolute,
// else $HOME/.local/share; nullopt when neither gives an absolute folder.
std::optional<fs::path> local_app_data();
// The per-user roaming folder: $XDG_CONFIG_HOME when absolute, else $HOME/.config.
std::optional<fs::path> roaming_app_data();
// The user's home folder ($HOME when absolute).
std::optional<fs::path> home_dir();

}  // namespace zode::platform
