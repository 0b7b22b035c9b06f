#include "platform/process_text.hpp"

namespace zode::platform {

namespace {

std::string base_name(std::string_view path, std::string_view separators) {
    auto cut = path.find_last_of(separators);
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

std::string proc_comm_name(std::string_view comm) {
    if (comm.ends_with('\n')) comm.remove_suffix(1);
    return std::string(comm);
}

std::string proc_arg0_name(std::string_view cmdline) {
    return base_name(cmdline.substr(0, cmdline.find('\0')), "/\\");
}

std::string proc_exe_name(std::string_view link) {
    constexpr std::string_view deleted = " (deleted)";
    if (link.ends_with(deleted)) link.remove_suffix(deleted.size());
    return base_name(link, "/");
}

std::optional<char> proc_stat_state(std::string_view stat) {
    // The state letter follows the name, which may itself hold ')'.
    auto close = stat.rfind(')');
    if (close == std::string_view::npos || close + 2 >= stat.size()) return std::nullopt;
    return stat[close + 2];
}

}  // namespace zode::platform
