// What another process shows of itself in /proc: its name, its first
// argument and the state letter of its stat line. The process chooses its
// name and arguments, so a name must never decide the state read.
#include "fuzz/harness.hpp"
#include "platform/process_text.hpp"

ZODE_FUZZ_TARGET(proc_status) {
    using namespace zode;
    using namespace zode::fuzz;
    using namespace zode::platform;
    // The readers get at most what the file reads take: 64 bytes of comm,
    // 4096 of cmdline, 1024 of stat.
    const std::string comm = proc_comm_name(input.substr(0, 64));
    check(comm.size() <= 64 && std::string_view(input).starts_with(comm), "the name is not the start of comm");
    check(comm.size() + 1 >= std::min<std::size_t>(input.size(), 64), "the name lost more than its line end");

    const std::string_view cmdline = input.substr(0, 4096);
    const std::string arg0 = proc_arg0_name(cmdline);
    const std::string_view first = cmdline.substr(0, cmdline.find('\0'));
    check(arg0.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos, "a separator in the base name {}",
          arg0);
    check(first.ends_with(arg0), "the base name {} is not the end of the first argument", arg0);

    const std::string exe = proc_exe_name(input);
    check(exe.find('/') == std::string::npos && input.find(exe) != std::string_view::npos, "exe name {}", exe);

    // Whatever the name, the letter after it is the state.
    for (char letter : {'R', 'Z'}) {
        const std::string stat = "4242 (" + std::string(input.substr(0, 64)) + ") " + letter + " 1 4242 4242 0 -1";
        auto state = proc_stat_state(stat);
        check(state == letter, "the name {} turns state {} into {}", input.substr(0, 64), letter,
              state ? std::string(1, *state) : "none");
    }
    return !comm.empty();
}
