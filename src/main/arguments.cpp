/*
 * Turns the argument list into a CommandLine and passes its parts on as LaunchOptions for the
 * interface or CommandInputs for commands. Parsing starts from the given source and profile
 * folder, and each option overrides what came before it. At the end, a non-custom source gets its
 * own data subfolder and option combinations this launcher refuses are rejected. Help and version
 * end parsing at once with text to print.
 */
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "core/mod_id.hpp"
#include "core/path_text.hpp"
#include "main/launch_options.hpp"
#include "platform/files.hpp"
#include "platform/open_failure.hpp"
#include "zode_version.hpp"

namespace zode {

namespace fs = std::filesystem;

const std::string_view kHelpText =
    "TRV Zode\n"
    "\n"
    "Без аргументов: графический интерфейс\n"
    "Команды: ui, detect, inspect, list, plan, install, remove, verify, recover\n"
    "Параметры: --game ПАПКА --repository URL --trust-root ФАЙЛ --cache ПАПКА\n"
    "           --confirm-lesta --theme light|dark|system --preview\n"
    "           remove --purge-data: удалить также объявленные данные выбранных модов\n"
    "Пример: Marivento-Zode install marivento.quickpanel --game D:/Games/MirTanks\n"
    "\n"
    "Корень доверия подключается локально; загрузка неподписанных пакетов запрещена.\n";

const std::string_view kVersionText = kZodeVersionLine;

namespace {

// Command words are matched exactly; the declared size must equal the entry count, since extra
// slots would hold empty words.
constexpr std::array<std::pair<std::string_view, Command>, 10> kCommandWords = {{
    {"ui", Command::Ui},
    {"detect", Command::Detect},
    {"inspect", Command::Inspect},
    {"list", Command::List},
    {"plan", Command::Plan},
    {"install", Command::Install},
    {"remove", Command::Remove},
    {"verify", Command::Verify},
    {"recover", Command::Recover},
    {"self-update", Command::SelfUpdate},
}};

// The bytes of a --trust-root file; the read itself is bounded, so a file that
// grows after its size was looked at, a FIFO or a device cannot pass or hang.
// A folder is read like a file, so that the system says why it has no content.
Result<std::string> read_trust_root(const fs::path& path) {
    auto read = [&]() -> std::expected<std::string, platform::OpenFailure> {
        auto file = platform::open_read(path, {.follow_links = true, .require_regular = false});
        if (!file) return std::unexpected(std::move(file).error());
        auto info = platform::file_info(*file);
        if (!info) return platform::open_failure(platform::OpenProblem::System, std::move(info).error());
        // Kinds other than a file or folder stop here, before any read.
        if (info->kind != platform::EntryKind::File && info->kind != platform::EntryKind::Directory)
            return platform::generic_failure(platform::OpenProblem::NotRegular);
        return platform::read_open_file_bounded(*file, kMaxTrustRootBytes);
    };
    auto bytes = read();
    if (bytes) return std::move(*bytes);
    // Only the size limit gets its own message; every other failure passes its own error on.
    if (bytes.error().problem == platform::OpenProblem::TooLarge) return fail("Файл доверия слишком велик");
    return fail(std::move(bytes.error().error));
}

// The URL and root are copied before source is moved into the line; reading them after the move
// would see a moved-from value.
void use_source(CommandLine& line, Source source) {
    line.repository_url = source.repository;
    line.trusted_root = source.root_json;
    line.source = std::move(source);
}

Status check_combinations(const CommandLine& line) {
    // Test builds are always refused here, and --purge-data and --preview each need their own
    // command.
    if (line.include_test) return fail("Тестовые сборки устанавливаются только лаунчером разработчика");
    if (line.purge_data && line.command != Command::Remove) return fail("--purge-data применяется только к remove");
    if (line.preview && line.command != Command::Ui) return fail("Предпросмотр доступен только для интерфейса");
    return {};
}

}  // namespace

// Later arguments override earlier ones: the last --game, --theme or command word wins.
// --source-config replaces the URL and root and clears custom_source, which a later --repository
// or --trust-root sets again.
Result<ParsedArguments> parse_arguments(const std::vector<std::string>& arguments, const Source& source,
                                        const fs::path& profile_folder) {
    ParsedArguments parsed;
    CommandLine& line = parsed.line;
    use_source(line, source);
    line.data_dir = profile_folder;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The next argument, taken as it is even when it looks like an option.
        auto value = [&](const char* missing) -> Result<std::string> {
            if (i + 1 >= arguments.size()) return fail(missing);
            // Advancing i keeps the loop from reading the value again as an argument.
            return arguments[++i];
        };

        // Help and version return as soon as they are met, skipping the remaining arguments, the
        // cache subfolder and check_combinations; "install --help" prints help.
        if (argument == "-h" || argument == "--help") {
            parsed.print = std::string(kHelpText);
            return parsed;
        }
        if (argument == "--version") {
            parsed.print = std::string(kVersionText);
            return parsed;
        }
        if (argument == "--game") {
            line.game_dir = path_from_utf8(ZODE_TRY(value("Не задана папка игры")));
        } else if (argument == "--cache") {
            line.data_dir = path_from_utf8(ZODE_TRY(value("Не задан каталог данных")));
            // Marks the folder as chosen, which turns shared preferences off in launch_options
            // unless --shared-preferences is given.
            line.cache_given = true;
        } else if (argument == "--repository") {
            line.repository_url = ZODE_TRY(value("Не задан адрес сервиса"));
            line.custom_source = true;
        } else if (argument == "--trust-root") {
            fs::path file = path_from_utf8(ZODE_TRY(value("Не задан корень доверия")));
            line.trusted_root = ZODE_TRY(read_trust_root(file));
            line.custom_source = true;
        } else if (argument == "--source-config") {
            fs::path file = path_from_utf8(ZODE_TRY(value("Не задан файл источника")));
            use_source(line, ZODE_TRY(read_source_file(file)));
            line.custom_source = false;
        } else if (argument == "--theme") {
            std::string theme = ZODE_TRY(value("Не задана тема"));
            if (theme != "light" && theme != "dark" && theme != "system") return fail("Неверная тема");
            line.theme = std::move(theme);
        } else if (argument == "--screenshot") {
            line.screenshot_path = path_from_utf8(ZODE_TRY(value("Не задан путь снимка")));
        } else if (argument == "--confirm-lesta") {
            line.confirm_lesta = true;
        } else if (argument == "--preview") {
            line.preview = true;
        } else if (argument == "--purge-data") {
            line.purge_data = true;
        } else if (argument == "--include-test") {
            line.include_test = true;
        } else if (argument == "--shared-preferences") {
            line.shared_preferences = true;
        } else if (auto word = std::ranges::find(kCommandWords, argument, &std::pair<std::string_view, Command>::first);
                   word != kCommandWords.end()) {
            line.command = word->second;
        } else if (is_mod_id(argument)) {
            // Mod ids keep their first-seen order, with repeats dropped.
            if (std::ranges::find(line.mod_ids, argument) == line.mod_ids.end()) line.mod_ids.push_back(argument);
        } else {
            // Anything that is neither an option, a command word nor a valid mod id ends parsing.
            return fail_f("Неизвестный аргумент: {}", argument);
        }
    }

    // A non-custom source keeps its data in a subfolder named from the first 16 characters of
    // root_sha256, under --cache as well. For example, D:/c becomes D:/c/source- followed by those
    // characters.
    if (!line.custom_source) line.data_dir /= "source-" + line.source.root_sha256.substr(0, 16);
    ZODE_TRY(check_combinations(line));
    return parsed;
}

std::optional<Source> matching_source(const CommandLine& line) {
    // Gives the source only when source_if_matching accepts it for the URL and root now in the
    // line, which an overriding --repository or --trust-root can change.
    return source_if_matching(line.source, line.repository_url, line.trusted_root);
}

// Developer mode and test builds are always off here; shared preferences stay on unless --cache
// was given without --shared-preferences.
LaunchOptions launch_options(const CommandLine& line) {
    return LaunchOptions{
        .repository_url = line.repository_url,
        .trusted_root = line.trusted_root,
        .data_dir = line.data_dir,
        .source = matching_source(line),
        .theme = line.theme,
        .screenshot_path = line.screenshot_path,
        .game_dir = line.game_dir,
        .preview = line.preview,
        .shared_preferences = line.shared_preferences || !line.cache_given,
        .developer = false,
        .include_test = false,
    };
}

// Unlike launch_options, passes the source whole; the change command applies source_if_matching
// itself.
CommandInputs command_inputs(const CommandLine& line) {
    return CommandInputs{
        .repository_url = line.repository_url,
        .trusted_root = line.trusted_root,
        .data_dir = line.data_dir,
        .source = line.source,
        .game_dir = line.game_dir,
        .confirm_lesta = line.confirm_lesta,
        .purge_data = line.purge_data,
        .mod_ids = line.mod_ids,
    };
}

}  // namespace zode
