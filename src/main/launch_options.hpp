#pragma once

// What the command line decides: the command, its inputs and, for `ui`, the
// record handed to the window.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "main/commands.hpp"
#include "source/source.hpp"

namespace zode {

// What the command line hands to the window.
struct LaunchOptions {
    std::string repository_url;
    std::string trusted_root;
    std::filesystem::path data_dir;
    std::optional<Source> source;  // only when it matches repository_url and trusted_root
    std::optional<std::string> theme;
    std::optional<std::filesystem::path> screenshot_path;
    std::optional<std::filesystem::path> game_dir;
    bool preview = false;
    bool shared_preferences = false;
    bool developer = false;
    bool include_test = false;

    friend bool operator==(const LaunchOptions&, const LaunchOptions&) = default;
};

enum class Command { Ui, Detect, Inspect, List, Plan, Install, Remove, Verify, Recover, SelfUpdate };

// The parser's state after every argument was applied.
struct CommandLine {
    Command command = Command::Ui;
    std::string repository_url;
    std::string trusted_root;
    Source source;  // the source in effect
    std::filesystem::path data_dir;
    std::optional<std::string> theme;
    std::optional<std::filesystem::path> screenshot_path;
    std::optional<std::filesystem::path> game_dir;
    bool preview = false;
    bool cache_given = false;
    bool custom_source = false;
    bool confirm_lesta = false;
    bool purge_data = false;
    bool include_test = false;
    bool shared_preferences = false;
    std::vector<std::string> mod_ids;  // ordered set
};

inline constexpr std::uint64_t kMaxTrustRootBytes = 131'072;

extern const std::string_view kHelpText;
extern const std::string_view kVersionText;

// Parsing stops early for help and version: their text is all there is to print.
struct ParsedArguments {
    std::optional<std::string> print;
    CommandLine line;
};

// Applies the arguments after the program path in order, starting from the
// resolved source and the profile folder; then the per-source data subfolder
// and the refusals of invalid combinations.
Result<ParsedArguments> parse_arguments(const std::vector<std::string>& arguments, const Source& source,
                                        const std::filesystem::path& profile_folder);

// The source in effect, when it still is the one the repository and root came from.
std::optional<Source> matching_source(const CommandLine& line);
LaunchOptions launch_options(const CommandLine& line);
CommandInputs command_inputs(const CommandLine& line);

}  // namespace zode
