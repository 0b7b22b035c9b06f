#pragma once

// The texts another process shows of itself (/proc/<pid>/comm, cmdline, stat,
// the exe link), read from their bytes. Their owner chooses them: a name may
// hold ")", newlines or a path of any kind.

#include <optional>
#include <string>
#include <string_view>

namespace zode::platform {

// The kernel's process name: comm without its final newline.
std::string proc_comm_name(std::string_view comm);
// The base name of the first argument ("/" and "\" both separate, for Wine).
std::string proc_arg0_name(std::string_view cmdline);
// The base name of the executable link, without the " (deleted)" mark.
std::string proc_exe_name(std::string_view link);
// The state letter of a stat line; none when the line has none.
std::optional<char> proc_stat_state(std::string_view stat);

}  // namespace zode::platform
