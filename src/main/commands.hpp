#pragma once

// The command-line commands other than `ui`, one file each (command_*.cpp).

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "source/source.hpp"

namespace zode {

// What start-up hands to a command.
struct CommandInputs {
    std::string repository_url;   // in effect
    std::string trusted_root;     // bytes of the trusted root document in effect
    std::filesystem::path data_dir;
    Source source;                // the source in effect
    std::optional<std::filesystem::path> game_dir;
    bool confirm_lesta = false;
    bool purge_data = false;
    std::vector<std::string> mod_ids;  // ordered set
};

Status run_detect(const CommandInputs& in, std::ostream& out);
Status run_inspect(const CommandInputs& in, std::ostream& out);
Status run_list(const CommandInputs& in, std::ostream& out);
// plan, install and remove share one body.
enum class ChangeCommand { Plan, Install, Remove };
Status run_change(ChangeCommand command, const CommandInputs& in, std::ostream& out);
Status run_verify(const CommandInputs& in, std::ostream& out);
Status run_recover(const CommandInputs& in, std::ostream& out);
Status run_self_update(const CommandInputs& in, std::ostream& out);

}  // namespace zode
