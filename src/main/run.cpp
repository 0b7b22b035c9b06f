#include "main/run.hpp"

#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/path_text.hpp"
#include "preferences/profile.hpp"
#include "main/start.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"
#include "self_update/apply_job.hpp"

namespace zode {

namespace fs = std::filesystem;

namespace {

bool is_unicode_text(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

bool developer_edition(const fs::path& executable, const std::vector<std::string>& arguments) {
    bool developer = path_to_utf8(executable.stem()).ends_with("Developer") ||
                     std::ranges::find(arguments, "--developer") != arguments.end();
    return developer && std::ranges::find(arguments, "--version") == arguments.end();
}

Status refuse_window() { return fail("Графический интерфейс в этой сборке недоступен"); }

Status run_command(Command command, const CommandInputs& in, std::ostream& out) {
    switch (command) {
        case Command::Detect: return run_detect(in, out);
        case Command::Inspect: return run_inspect(in, out);
        case Command::List: return run_list(in, out);
        case Command::Plan: return run_change(ChangeCommand::Plan, in, out);
        case Command::Install: return run_change(ChangeCommand::Install, in, out);
        case Command::Remove: return run_change(ChangeCommand::Remove, in, out);
        case Command::Verify: return run_verify(in, out);
        case Command::Recover: return run_recover(in, out);
        case Command::SelfUpdate: return run_self_update(in, out);
        case Command::Ui: break;
    }
    return fail("Команда не поддерживается");
}

// result.txt beside the job file tells the old version how the job ended; a
// failure to write it changes nothing about the job's own result.
void write_job_result(const fs::path& job, const Status& result) {
    fs::path target = fs::path(job).replace_filename("result.txt");
    std::string text = result ? std::string("Обновление приложения завершено") : result.error().full_text();
    std::string temp = fmt::format("result-{}.tmp", platform::process_id());
    (void)platform::replace_file_atomically(target, text, temp);
}

}  // namespace

StartEnvironment system_start_environment() {
    return StartEnvironment{.executable = platform::executable_path(), .profile = profile_folder()};
}

Result<StartDecision> decide_start(const std::vector<std::string>& arguments, const StartEnvironment& environment) {
    for (const auto& argument : arguments)
        if (!is_unicode_text(argument)) return fail("Аргумент командной строки не является текстом в UTF-8");

    if (arguments.size() > 1 && arguments[1] == "--apply-update-job") {
        if (arguments.size() < 3) return fail("Не задано задание обновления");
        return ApplyUpdateJob{path_from_utf8(arguments[2])};
    }

    const fs::path executable = ZODE_TRY(environment.executable);
    if (developer_edition(executable, arguments)) return fail("Для публикации используйте отдельное приложение разработчика");

    Result<fs::path> trusted_source = environment.profile;
    if (trusted_source) *trusted_source = trusted_source_file(*trusted_source);
    Source source = ZODE_TRY(resolve_source(SourcePlaces{
        .trusted_source = std::move(trusted_source),
        .executable = executable,
        .pin = environment.pin,
    }));

    if (!environment.profile) return fail("Не найден каталог данных пользователя");
    const fs::path& profile_folder = *environment.profile;

    std::vector<std::string> options(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
    ParsedArguments parsed = ZODE_TRY(parse_arguments(options, source, profile_folder));
    if (parsed.print) return PrintText{std::move(*parsed.print)};
    if (parsed.line.command == Command::Ui) return OpenWindow{launch_options(parsed.line)};
    return RunCommand{parsed.line.command, command_inputs(parsed.line)};
}

Status carry_out(const StartDecision& decision, std::ostream& out,
                 const std::function<Status(const LaunchOptions&)>& window) {
    if (auto* print = std::get_if<PrintText>(&decision)) {
        out << print->text << std::flush;
        return {};
    }
    if (auto* command = std::get_if<RunCommand>(&decision)) return run_command(command->command, command->inputs, out);
    if (auto* open = std::get_if<OpenWindow>(&decision)) return window ? window(open->options) : refuse_window();
    const auto& job = std::get<ApplyUpdateJob>(decision);
    Status result = apply_update_job(job.job);
    write_job_result(job.job, result);
    return result;
}

Status run(const std::vector<std::string>& arguments, std::ostream& out, const WindowRunner& window) {
    auto decision = ZODE_TRY(decide_start(arguments, system_start_environment()));
    return carry_out(decision, out, window);
}

void run_process(int argc, char** argv, const WindowRunner& window) {
    const int code = report_error_and_exit(argc, argv, window);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

int report_error_and_exit(int argc, char** argv, const WindowRunner& window) {
    platform::prepare_standard_streams();
    const std::vector<std::string> arguments = platform::command_line(argc, argv);
    Status result = run(arguments, std::cout, window);
    std::cout.flush();
    std::fflush(stdout);
    if (result) return 0;
    std::string text = result.error().full_text() + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return 1;
}

}  // namespace zode
