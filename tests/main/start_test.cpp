#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "main/launch_options.hpp"
#include "main/start.hpp"
#include "main/start_environment.hpp"
#include "platform/files.hpp"
#include "support/temp_dir.hpp"
#include "support/trusted_source.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using Check = std::function<void(const StartDecision&)>;

struct Row {
    const char* name;
    std::vector<std::string> args;  // after the program path
    std::string error;              // empty: must succeed; "*": any error
    Check check = {};
    std::string program = "Marivento-Zode";
};

class Start : public ::testing::Test {
protected:
    TempDir dir;
    fs::path profile = test::start_profile(dir);
    Source builtin = parse_source(builtin_source_json()).value();
    std::string builtin_folder = "source-" + builtin.root_sha256.substr(0, 16);
    Source other = test::make_test_source({.repository = std::string(PUBLISHER_REPOSITORY_URL)});
    fs::path other_file = dir.write("other-source.json", write_source_json(other));
    std::string other_folder = "source-" + other.root_sha256.substr(0, 16);

    StartEnvironment environment(const std::string& program) { return test::start_environment(dir, program); }

    void run_rows(const std::vector<Row>& rows) {
        for (const auto& row : rows) {
            std::vector<std::string> args = {"/bin/" + row.program};
            args.insert(args.end(), row.args.begin(), row.args.end());
            auto decision = decide_start(args, environment(row.program));
            if (!row.error.empty()) {
                ASSERT_FALSE(decision) << row.name;
                if (row.error != "*") {
                    EXPECT_EQ(decision.error().full_text(), row.error) << row.name;
                }
                continue;
            }
            ASSERT_TRUE(decision) << row.name << ": " << decision.error().full_text();
            if (row.check) {
                SCOPED_TRACE(row.name);
                row.check(*decision);
            }
        }
    }
};

// What the system itself says when a folder is read as a file.
std::string folder_read_text(const fs::path& folder) {
    auto file = platform::open_read(folder, {.follow_links = true, .require_regular = false});
    if (!file) return file.error().error.full_text();
    char byte = 0;
    auto read = platform::read_some(*file, &byte, 1);
    return read ? "a folder read as a file" : read.error().full_text();
}

Check prints(std::string_view text) {
    return [text](const StartDecision& d) {
        ASSERT_TRUE(std::holds_alternative<PrintText>(d));
        EXPECT_EQ(std::get<PrintText>(d).text, text);
    };
}
Check window(std::function<void(const LaunchOptions&)> check) {
    return [check](const StartDecision& d) {
        ASSERT_TRUE(std::holds_alternative<OpenWindow>(d));
        check(std::get<OpenWindow>(d).options);
    };
}
Check command(Command expected, std::function<void(const CommandInputs&)> check = {}) {
    return [expected, check](const StartDecision& d) {
        ASSERT_TRUE(std::holds_alternative<RunCommand>(d));
        EXPECT_EQ(std::get<RunCommand>(d).command, expected);
        if (check) check(std::get<RunCommand>(d).inputs);
    };
}

TEST_F(Start, HelpVersionAndUnknownArguments) {
    run_rows({
        {"help", {"--help"}, "", prints(kHelpText)},
        {"short help", {"-h"}, "", prints(kHelpText)},
        {"help stops parsing", {"--help", "bogus"}, "", prints(kHelpText)},
        {"unknown before help", {"bogus", "--help"}, "Неизвестный аргумент: bogus"},
        {"version", {"--version"}, "", prints("TRV Zode 0.1.24\n")},
        {"include-test then help", {"--include-test", "--help"}, "", prints(kHelpText)},
        {"include-test", {"--include-test"}, "Тестовые сборки устанавливаются только лаунчером разработчика"},
        {"options are case-sensitive", {"--Help"}, "Неизвестный аргумент: --Help"},
        {"updater option later", {"list", "--apply-update-job", "job.json"},
         "Неизвестный аргумент: --apply-update-job"},
        {"not a mod id", {"marivento.Quick"}, "Неизвестный аргумент: marivento.Quick"},
        {"not UTF-8", {"\xff"}, "Аргумент командной строки не является текстом в UTF-8"},
    });
    EXPECT_EQ(kHelpText.substr(0, 10), "TRV Zode\n\n");
    EXPECT_NE(kHelpText.find("\n           --confirm-lesta --theme light|dark|system --preview\n"), std::string::npos);
    EXPECT_TRUE(kHelpText.ends_with("загрузка неподписанных пакетов запрещена.\n"));
    EXPECT_EQ(std::ranges::count(kHelpText, '\n'), 10);
}

TEST_F(Start, UpdaterModeAndDeveloperEdition) {
    run_rows({
        {"no job", {"--apply-update-job"}, "Не задано задание обновления"},
        {"job", {"--apply-update-job", "/u/job.json", "ignored"}, "",
         [](const StartDecision& d) {
             ASSERT_TRUE(std::holds_alternative<ApplyUpdateJob>(d));
             EXPECT_EQ(std::get<ApplyUpdateJob>(d).job, "/u/job.json");
         }},
        {"developer option", {"list", "--developer"}, "Для публикации используйте отдельное приложение разработчика"},
        {"version before developer", {"--version", "--developer"}, "", prints(kVersionText)},
        {"developer before version", {"--developer", "--version"}, "Неизвестный аргумент: --developer"},
        {"developer program", {"list"}, "Для публикации используйте отдельное приложение разработчика", {},
         "Marivento-ZodeDeveloper"},
        {"developer program, version", {"--version"}, "", prints(kVersionText), "Marivento-ZodeDeveloper"},
        {"stem Developer", {}, "Для публикации используйте отдельное приложение разработчика", {}, "Developer.exe"},
        {"lower-case developer", {"--version"}, "", prints(kVersionText), "Zode-developer"},
    });
}

TEST_F(Start, ValuesCommandsAndRefusals) {
    run_rows({
        {"no arguments", {}, "",
         window([&](const LaunchOptions& o) {
             EXPECT_EQ(o.data_dir, profile / builtin_folder);
             EXPECT_EQ(o.repository_url, DEFAULT_REPOSITORY_URL);
             EXPECT_EQ(o.trusted_root, builtin.root_json);
             EXPECT_EQ(o.source, builtin);
             EXPECT_TRUE(o.shared_preferences);
             EXPECT_FALSE(o.preview || o.developer || o.include_test);
             EXPECT_FALSE(o.theme || o.game_dir || o.screenshot_path);
         })},
        {"last command wins", {"detect", "list"}, "", command(Command::List)},
        {"every command word", {"self-update"}, "", command(Command::SelfUpdate)},
        {"last game wins", {"--game", "a", "--game", "b", "inspect"}, "",
         command(Command::Inspect, [](const CommandInputs& in) { EXPECT_EQ(in.game_dir, fs::path("b")); })},
        {"game last", {"--game"}, "Не задана папка игры"},
        {"value taken as is", {"--game", "--preview"}, "",
         window([](const LaunchOptions& o) {
             EXPECT_EQ(o.game_dir, fs::path("--preview"));
             EXPECT_FALSE(o.preview);
         })},
        {"preview with remove", {"remove", "--preview", "--purge-data"}, "Предпросмотр доступен только для интерфейса"},
        {"purge with install", {"install", "--purge-data"}, "--purge-data применяется только к remove"},
        {"include-test with ui", {"ui", "--include-test", "--preview"},
         "Тестовые сборки устанавливаются только лаунчером разработчика"},
        {"theme case", {"--theme", "Dark"}, "Неверная тема"},
        {"theme", {"--theme", "dark", "--screenshot", "shot.png", "--preview"}, "",
         window([](const LaunchOptions& o) {
             EXPECT_EQ(o.theme, "dark");
             EXPECT_EQ(o.screenshot_path, fs::path("shot.png"));
             EXPECT_TRUE(o.preview);
         })},
        {"unused options ignored", {"--theme", "light", "detect", "marivento.quickpanel"}, "", command(Command::Detect)},
        {"no theme", {"--theme"}, "Не задана тема"},
        {"no cache", {"--cache"}, "Не задан каталог данных"},
        {"no repository", {"--repository"}, "Не задан адрес сервиса"},
        {"no trust root", {"--trust-root"}, "Не задан корень доверия"},
        {"no source file", {"--source-config"}, "Не задан файл источника"},
        {"no screenshot", {"--screenshot"}, "Не задан путь снимка"},
        {"remove inputs",
         {"remove", "marivento.quickpanel", "--purge-data", "marivento.other_mod", "marivento.quickpanel",
          "--confirm-lesta", "--game", "G"},
         "",
         command(Command::Remove, [&](const CommandInputs& in) {
             EXPECT_EQ(in.mod_ids, (std::vector<std::string>{"marivento.quickpanel", "marivento.other_mod"}));
             EXPECT_TRUE(in.purge_data && in.confirm_lesta);
             EXPECT_EQ(in.game_dir, fs::path("G"));
             EXPECT_EQ(in.data_dir, profile / builtin_folder);
             EXPECT_EQ(in.source, builtin);
             EXPECT_EQ(in.repository_url, builtin.repository);
         })},
    });
}

TEST_F(Start, SourcesAndDataFolders) {
    const std::string root_at_limit(kMaxTrustRootBytes, 'r');
    auto root_file = dir.write("root.json", root_at_limit);
    auto big_root = dir.write("big-root.json", root_at_limit + "r");
    const fs::path cache = dir / "cache";

    run_rows({
        {"trust root at the limit", {"--trust-root", root_file.string(), "list"}, "",
         command(Command::List, [&](const CommandInputs& in) {
             EXPECT_EQ(in.trusted_root, root_at_limit);
             EXPECT_EQ(in.data_dir, profile);
             EXPECT_EQ(in.source, builtin);  // commands always get the source in effect
         })},
        {"trust root too large", {"--trust-root", big_root.string()}, "Файл доверия слишком велик"},
        {"trust root missing", {"--trust-root", (dir / "none").string()}, "*"},
        {"trust root folder", {"--trust-root", dir.path().string()}, folder_read_text(dir.path())},
        {"repository alone", {"--repository", "https://example.org/tuf/"}, "",
         window([&](const LaunchOptions& o) {
             EXPECT_EQ(o.data_dir, profile);
             EXPECT_EQ(o.repository_url, "https://example.org/tuf/");
             EXPECT_FALSE(o.source);
         })},
        {"repository equal to the source's", {"--repository", std::string(DEFAULT_REPOSITORY_URL)}, "",
         window([&](const LaunchOptions& o) {
             EXPECT_EQ(o.data_dir, profile);
             EXPECT_EQ(o.source, builtin);
         })},
        {"cache", {"--cache", cache.string()}, "",
         window([&](const LaunchOptions& o) {
             EXPECT_EQ(o.data_dir, cache / builtin_folder);
             EXPECT_FALSE(o.shared_preferences);
         })},
        {"cache, shared preferences", {"--cache", cache.string(), "--shared-preferences"}, "",
         window([&](const LaunchOptions& o) { EXPECT_TRUE(o.shared_preferences); })},
        {"source file", {"--source-config", other_file.string(), "--cache", cache.string()}, "",
         window([&](const LaunchOptions& o) {
             EXPECT_EQ(o.source, other);
             EXPECT_EQ(o.repository_url, other.repository);
             EXPECT_EQ(o.trusted_root, other.root_json);
             EXPECT_EQ(o.data_dir, cache / other_folder);
         })},
        {"source file after repository", {"--repository", "https://x/", "--source-config", other_file.string()}, "",
         window([&](const LaunchOptions& o) {
             EXPECT_EQ(o.data_dir, profile / other_folder);
             EXPECT_EQ(o.source, other);
         })},
        {"trust root after source file", {"--source-config", other_file.string(), "--trust-root", root_file.string()},
         "",
         window([&](const LaunchOptions& o) {
             EXPECT_EQ(o.data_dir, profile);
             EXPECT_FALSE(o.source);
             EXPECT_EQ(o.repository_url, other.repository);
         })},
        {"invalid source file", {"--source-config", root_file.string()}, "*"},
    });
}

TEST_F(Start, SourceFailuresEndTheStartEvenForHelp) {
    dir.write("profile/marivento/Verdalio/data/trusted-source.json", "{}");
    auto decision = decide_start({"/bin/Marivento-Zode", "--help"}, environment("Marivento-Zode"));
    ASSERT_FALSE(decision);

    StartEnvironment no_profile = environment("Marivento-Zode");
    no_profile.profile = fail("Не найден профиль пользователя");
    decision = decide_start({"/bin/Marivento-Zode", "--version"}, no_profile);
    ASSERT_FALSE(decision);
    EXPECT_EQ(decision.error().full_text(), "Не найден профиль пользователя");
}

}  // namespace
}  // namespace zode
