// The command line and the files it names (--trust-root, --source-config).
// Input: the part "args", one argument a line ("@NAME" is the path of the
// part NAME, written as a file), and the named parts.
#include <algorithm>
#include <fstream>

#include "core/mod_id.hpp"
#include "fuzz/harness.hpp"
#include "main/launch_options.hpp"
#include "support/trusted_source.hpp"

namespace zode::fuzz {
namespace {

namespace fs = std::filesystem;

// Built once and shared by every parse, so repeated parses of one input start from the same
// source.
const Source& starting_source() {
    static const Source source = test::make_test_source();
    return source;
}

const fs::path kProfile = "/home/user/.local/share/TRV Zode";

// What a parse decided, for comparing two.
struct Decided {
    std::optional<std::string> print;
    Command command;
    LaunchOptions launch;
    std::vector<std::string> mod_ids;
    bool confirm_lesta, purge_data;
    // The defaulted comparison checks every field, so two decisions are equal only when print,
    // command, launch options, mod ids and both flags all agree.
    friend bool operator==(const Decided&, const Decided&) = default;
};

// Returns nullopt when the arguments are refused; otherwise it gathers what the parse decided,
// with launch options derived from the parsed line.
std::optional<Decided> decide(const std::vector<std::string>& arguments) {
    auto parsed = parse_arguments(arguments, starting_source(), kProfile);
    if (!parsed) return std::nullopt;
    const CommandLine& line = parsed->line;
    return Decided{parsed->print, line.command, launch_options(line), line.mod_ids, line.confirm_lesta, line.purge_data};
}

}  // namespace
}  // namespace zode::fuzz

ZODE_FUZZ_TARGET(arguments) {
    using namespace zode;
    using namespace zode::fuzz;
    // Emptied first, so files written for a previous input never answer an @NAME of this one.
    const fs::path dir = fresh_scratch_dir();
    std::vector<std::string> arguments;
    for (const auto& part : split_parts(input)) {
        if (part.name == "args") {
            std::size_t pos = 0;
            while (pos < part.bytes.size() && arguments.size() < 64) {
                // A last line without a newline ends at the part's end, blank lines become empty
                // arguments, and at most 64 are taken. Example: "@cfg" becomes the scratch
                // folder's path joined with "cfg".
                std::size_t end = std::min(part.bytes.find('\n', pos), part.bytes.size());
                std::string argument = part.bytes.substr(pos, end - pos);
                pos = end + 1;
                if (argument.starts_with('@')) argument = (dir / argument.substr(1)).string();
                arguments.push_back(std::move(argument));
            }
        } else if (!part.name.empty() && part.name.find('/') == std::string::npos && part.name != "." &&
                   part.name != ".." && part.name.find('\0') == std::string::npos) {
            std::ofstream(dir / part.name, std::ios::binary) << part.bytes;
        }
    }

    auto parsed = parse_arguments(arguments, starting_source(), kProfile);
    const auto decided = decide(arguments);
    // Parsing the same line twice checks that it is accepted or refused alike and, when accepted,
    // decided alike.
    check(parsed.has_value() == decided.has_value(), "two parses of one command line disagree");
    if (decided) check(*decided == *decide(arguments), "two parses of one command line decide apart");
    auto help = arguments;
    help.insert(help.begin(), "--help");
    auto helped = parse_arguments(help, starting_source(), kProfile);
    // Whatever follows it, a leading --help must be accepted and print exactly the help text.
    check(helped && helped->print == std::string(kHelpText), "--help first does not print the help");
    // Refused lines, and lines that only print something, count as not accepted and skip the
    // remaining checks.
    if (!parsed || parsed->print) return false;

    const CommandLine& line = parsed->line;
    for (std::size_t i = 0; i < line.mod_ids.size(); ++i) {
        check(is_mod_id(line.mod_ids[i]), "mod id {} accepted", line.mod_ids[i]);
        check(std::find(line.mod_ids.begin() + i + 1, line.mod_ids.end(), line.mod_ids[i]) == line.mod_ids.end(),
              "mod id {} twice", line.mod_ids[i]);
    }
    // Without a custom source, the data folder is named "source-" plus the first 16 characters of
    // the root digest.
    if (!line.custom_source)
        check(line.data_dir.filename() == "source-" + line.source.root_sha256.substr(0, 16),
              "data folder {} is not the source's", line.data_dir.string());
    if (auto source = matching_source(line))
        check(source->repository == line.repository_url && source->root_json == line.trusted_root,
              "a source taken that the repository and root do not match");

    // One more valid option changes only what it sets.
    auto themed = arguments;
    themed.insert(themed.end(), {"--theme", "dark"});
    auto more = decide(themed);
    check(more.has_value(), "a valid --theme after an accepted command line is refused");
    // decided holds a value here, because parsed does and the check above proved that both agree;
    // only the theme may differ in the new decision.
    auto expected = *decided;
    expected.launch.theme = "dark";
    check(*more == expected, "--theme dark changes more than the theme");
    return true;
}
