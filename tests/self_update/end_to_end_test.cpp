// The whole self-update through the program: the command prepares the job and
// starts the updater, which replaces the executable and starts the new version.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "core/hash.hpp"
#include "self_update/self_update.hpp"
#include "support/build_paths.hpp"
#include "support/catalog_repo.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

TEST(SelfUpdate, ReplacesTheProgramAndStartsTheNewVersion) {
    test::TempDir tmp;
    test::CatalogRepoBuilder repo{tmp.path()};
    // The "new version" records the arguments it was started with.
    const Bytes script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n";
    repo.add_launcher("0.2.0", script)["platform"] = std::string(kReleasePlatform);
    repo.publish();
    auto root = repo.write_trusted_root();
    auto app = tmp / "app" / "Marivento-Zode";
    fs::create_directories(app.parent_path());
    fs::copy_file(ZODE_EXECUTABLE, app);
    const std::string old_hash = sha256_hex(test::read_text(app));
    auto data = tmp / "data";

    // The updater and the new version outlive the command: as their subreaper
    // this test waits for them instead of polling.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    {
        test::ChildProcess command(app.string(), {"self-update", "--repository", repo.url(), "--trust-root",
                                                  root.string(), "--cache", data.string()});
        int status = command.wait();
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    int status = 0;
    while (::waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
    ASSERT_EQ(errno, ECHILD);

    const std::string hash = sha256_hex(script);
    auto job_dir = data / "updates" / ("0.2.0-" + hash.substr(0, 16));
    EXPECT_EQ(test::read_text(job_dir / "result.txt"), "Обновление приложения завершено");
    EXPECT_EQ(test::read_text(app), script);
    auto backup = app.parent_path() / ("Marivento-Zode.previous-" + old_hash.substr(0, 16));
    EXPECT_EQ(sha256_hex(test::read_text(backup)), old_hash);
    EXPECT_EQ(test::read_text(app.string() + ".args"),
              fmt::format("--repository\n{}\n--trust-root\n{}\n--cache\n{}\n", repo.url(),
                          (job_dir / "trusted-root.json").string(), data.string()));
    for (const char* name : {"candidate.exe", "trusted-root.json", "Verdalio-updater.exe", "job.json"})
        EXPECT_TRUE(fs::exists(job_dir / name)) << name;
}

}  // namespace
}  // namespace zode
