#pragma once

// What the Windows sides of the child-process builders share: pipes whose ends
// no child inherits by chance, and CreateProcessW with the given handles
// inherited.

#include <windows.h>

#include <string>
#include <vector>

namespace zode::test {

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

// Neither end is inheritable; start_process lends the child its end.
Pipe make_pipe();

// Starts `program` with the command line `arg0` ARGS (quoted by the rules the
// C runtime reads them back with), `environment` a CREATE_UNICODE_ENVIRONMENT
// block or null for ours, `directory` null for ours. The child inherits
// `inherited`, a copy of `start`'s standard error, and whatever else this
// process made inheritable, as a child started without care would (the lock
// tests count on that). Starts are serialised, so the handles lent to one child
// never reach another. False with the error in GetLastError.
bool start_process(const std::string& program, const std::string& arg0, const std::vector<std::string>& args,
                   const wchar_t* environment, const wchar_t* directory, STARTUPINFOW start,
                   const std::vector<HANDLE>& inherited, PROCESS_INFORMATION& info);
// The same with the arguments in UTF-16 as they are, unpaired surrogates too.
bool start_process_wide(const std::string& program, const std::string& arg0, const std::vector<std::wstring>& args,
                        const wchar_t* environment, const wchar_t* directory, STARTUPINFOW start,
                        const std::vector<HANDLE>& inherited, PROCESS_INFORMATION& info);

}  // namespace zode::test
