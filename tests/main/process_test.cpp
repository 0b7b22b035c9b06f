// The built executable run as a child process: exit codes, the two standard
// handles, result.txt of the updater and the pinning of an appended record.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "main/launch_options.hpp"
#include "source/source.hpp"
#include "support/build_paths.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"
#include "support/trusted_source.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A profile of its own for each run, so that nothing of the real user's is read.
class Program : public ::testing::Test {
protected:
    TempDir dir;
    test::ProgramEnvironment environment{.home = dir / "home"};
    fs::path profile = test::local_data_of(environment) / "marivento" / "Verdalio" / "data";

    test::ProgramRun run(const fs::path& program, const std::vector<std::string>& args) const {
        return test::run_program(program, args, environment);
    }

    fs::path copy_of_executable(const std::string& name) {
        fs::path copy = dir / "bin" / (name + ZODE_EXE_SUFFIX);
        fs::create_directories(copy.parent_path());
        fs::copy_file(ZODE_EXECUTABLE, copy);
        return copy;
    }
};

TEST_F(Program, HandlesAndExitCodes) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, std::string(kHelpText), ""},
        {{"--version"}, 0, "TRV Zode 0.1.24\n", ""},
        {{"bogus"}, 1, "", "Неизвестный аргумент: bogus\n"},
        {{"--theme", "Dark"}, 1, "", "Неверная тема\n"},
        {{"--apply-update-job"}, 1, "", "Не задано задание обновления\n"},
    };
    for (const auto& c : cases) {
        test::ProgramRun got = run(ZODE_EXECUTABLE, c.args);
        EXPECT_EQ(got.exit_code, c.exit_code) << c.args.size();
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.err, c.err);
    }
    // Started from a shortcut: what it writes goes nowhere, and the exit code still tells.
    environment.without_output = true;
    EXPECT_EQ(run(ZODE_EXECUTABLE, {"--help"}).exit_code, 0);
    EXPECT_EQ(run(ZODE_EXECUTABLE, {"bogus"}).exit_code, 1);
}

TEST_F(Program, UpdaterWritesResultBesideTheJob) {
    fs::path job = dir.write("updates/job.json", "{}");
    dir.write("updates/result.txt", "an earlier result that is much longer than the new one");
    test::ProgramRun got = run(ZODE_EXECUTABLE, {"--apply-update-job", job.string(), "--bogus"});
    const std::string result = test::read_text(dir / "updates" / "result.txt");
    if (got.exit_code == 0) {
        EXPECT_EQ(result, "Обновление приложения завершено");
    } else {
        EXPECT_EQ(got.exit_code, 1);
        EXPECT_EQ(result + "\n", got.err);
    }
    EXPECT_FALSE(fs::exists(profile));  // neither source nor profile is touched

    // A result that cannot be written changes nothing about the job's own.
    test::ProgramRun nowhere = run(ZODE_EXECUTABLE, {"--apply-update-job", (dir / "gone" / "job.json").string()});
    EXPECT_EQ(nowhere.exit_code, 1);
    EXPECT_FALSE(nowhere.err.empty());
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST_F(Program, DeveloperEditionOnlyPrintsItsVersion) {
    fs::path developer = copy_of_executable("Marivento-ZodeDeveloper");
    test::ProgramRun refused = run(developer, {"--help"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "Для публикации используйте отдельное приложение разработчика\n");
    test::ProgramRun version = run(developer, {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "TRV Zode 0.1.24\n");
}

TEST_F(Program, AppendedRecordIsPinned) {
    const Source source = test::make_test_source({.repository = std::string(PUBLISHER_REPOSITORY_URL)});
    fs::path released = copy_of_executable("Marivento-Zode");
    std::ofstream(released, std::ios::app | std::ios::binary) << test::source_record(write_source_json(source));

    test::ProgramRun got = run(released, {"--version"});
    ASSERT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.out, "TRV Zode 0.1.24\n");
    EXPECT_EQ(test::read_text(profile / "trusted-source.json"), write_source_json(source));

    // The plain build now trusts the pinned record too.
    fs::remove(released);
    EXPECT_EQ(run(ZODE_EXECUTABLE, {"--version"}).exit_code, 0);
    std::ofstream(profile / "trusted-source.json", std::ios::trunc) << "{}";
    test::ProgramRun broken = run(ZODE_EXECUTABLE, {"--version"});
    EXPECT_EQ(broken.exit_code, 1);
    EXPECT_EQ(broken.out, "");
}

}  // namespace
}  // namespace zode
