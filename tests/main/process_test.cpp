// The built executable run as a child process: exit codes, the two standard
// handles, result.txt of the updater and the pinning of an appended record.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "main/launch_options.hpp"
#include "source/source.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"
#include "support/trusted_source.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// A profile of its own for each run, so that nothing of the real user's is read.
class Program : public ::testing::Test {
protected:
    TempDir dir;
    fs::path home = dir / "home";
    fs::path profile = dir / "data" / "marivento" / "Verdalio" / "data";

    Outcome run(const fs::path& program, const std::vector<std::string>& args, bool close_stdout = false) {
        const fs::path out_file = dir / "stdout", err_file = dir / "stderr";
        std::vector<std::string> env = {"HOME=" + home.string(), "XDG_DATA_HOME=" + (dir / "data").string()};
        std::vector<std::string> argv_text = {program.string()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        pid_t pid = ::fork();
        if (pid == 0) {
            int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (close_stdout) ::close(1);
            else ::dup2(out, 1);
            ::dup2(err, 2);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::read_text(out_file),
                       test::read_text(err_file)};
    }

    fs::path copy_of_executable(const std::string& name) {
        fs::path copy = dir / "bin" / name;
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
        // No arguments open the window, which needs a display.
        {{}, 1, "", "X11: The DISPLAY environment variable is missing\n"},
    };
    for (const auto& c : cases) {
        Outcome got = run(ZODE_EXECUTABLE, c.args);
        EXPECT_EQ(got.exit_code, c.exit_code) << c.args.size();
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.err, c.err);
    }
    EXPECT_EQ(run(ZODE_EXECUTABLE, {"--help"}, /*close_stdout=*/true).exit_code, 0);
}

TEST_F(Program, UpdaterWritesResultBesideTheJob) {
    fs::path job = dir.write("updates/job.json", "{}");
    dir.write("updates/result.txt", "an earlier result that is much longer than the new one");
    Outcome got = run(ZODE_EXECUTABLE, {"--apply-update-job", job.string(), "--bogus"});
    const std::string result = test::read_text(dir / "updates" / "result.txt");
    if (got.exit_code == 0) {
        EXPECT_EQ(result, "Обновление приложения завершено");
    } else {
        EXPECT_EQ(got.exit_code, 1);
        EXPECT_EQ(result + "\n", got.err);
    }
    EXPECT_FALSE(fs::exists(profile));  // neither source nor profile is touched

    // A result that cannot be written changes nothing about the job's own.
    Outcome nowhere = run(ZODE_EXECUTABLE, {"--apply-update-job", (dir / "gone" / "job.json").string()});
    EXPECT_EQ(nowhere.exit_code, 1);
    EXPECT_FALSE(nowhere.err.empty());
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST_F(Program, DeveloperEditionOnlyPrintsItsVersion) {
    fs::path developer = copy_of_executable("Marivento-ZodeDeveloper");
    Outcome refused = run(developer, {"--help"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "Для публикации используйте отдельное приложение разработчика\n");
    Outcome version = run(developer, {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "TRV Zode 0.1.24\n");
}

TEST_F(Program, AppendedRecordIsPinned) {
    const Source source = test::make_test_source({.repository = std::string(PUBLISHER_REPOSITORY_URL)});
    fs::path released = copy_of_executable("Marivento-Zode");
    std::ofstream(released, std::ios::app | std::ios::binary) << test::source_record(write_source_json(source));

    Outcome got = run(released, {"--version"});
    ASSERT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.out, "TRV Zode 0.1.24\n");
    EXPECT_EQ(test::read_text(profile / "trusted-source.json"), write_source_json(source));

    // The plain build now trusts the pinned record too.
    fs::remove(released);
    EXPECT_EQ(run(ZODE_EXECUTABLE, {"--version"}).exit_code, 0);
    std::ofstream(profile / "trusted-source.json", std::ios::trunc) << "{}";
    Outcome broken = run(ZODE_EXECUTABLE, {"--version"});
    EXPECT_EQ(broken.exit_code, 1);
    EXPECT_EQ(broken.out, "");
}

}  // namespace
}  // namespace zode
