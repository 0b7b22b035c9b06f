// The replacement on Windows, where an executable that runs can be renamed
// but neither replaced nor deleted.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/hash.hpp"
#include "core/path_text.hpp"
#include "platform/process.hpp"
#include "self_update/self_update.hpp"
#include "support/build_paths.hpp"
#include "support/catalog_repo.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

TEST(ReplaceExecutable, WhileTheOldVersionRunsNothingIsLost) {
    test::TempDir tmp;
    const fs::path destination = tmp / "app" / "Marivento-Zode.exe";
    fs::create_directories(destination.parent_path());
    fs::copy_file(ZODE_TEST_HELPER, destination);
    const std::string old_bytes = test::read_file(destination);
    const std::string new_bytes = old_bytes + "a newer build";
    const fs::path candidate = tmp.write("candidate.exe", new_bytes);
    const std::string old_hash = sha256_hex(old_bytes);
    const std::string new_hash = sha256_hex(new_bytes);
    const fs::path new_copy = destination.parent_path() / ("Marivento-Zode.exe.new-" + new_hash.substr(0, 16));
    const fs::path backup = destination.parent_path() / ("Marivento-Zode.exe.previous-" + old_hash.substr(0, 16));

    {
        test::ChildProcess running(path_to_utf8(destination), {"wait_input"});
        ASSERT_EQ(running.read_line(), "ready");
        auto replaced = replace_executable(destination, candidate, old_hash, new_hash);
        ASSERT_FALSE(replaced);
        EXPECT_EQ(replaced.error().short_text(), "Замена приложения отменена; предыдущая версия сохранилась");
        EXPECT_GT(replaced.error().messages.size(), 1u) << "the system's reason";
        EXPECT_EQ(test::read_file(destination), old_bytes);
        EXPECT_EQ(test::read_file(backup), old_bytes);
        EXPECT_FALSE(fs::exists(new_copy));
    }
    // The backup of the attempt stays, so the next one stops before it.
    auto again = replace_executable(destination, candidate, old_hash, new_hash);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().short_text(), "Осталась предыдущая попытка обновления; сохраните резервную копию отдельно");
}

// The whole self-update through the program: the command prepares the job and
// starts the updater, which waits for the command to end, replaces the
// executable and starts the new version (the test helper, which writes the
// arguments it was given beside itself).
TEST(SelfUpdate, ReplacesTheProgramAndStartsTheNewVersion) {
    test::TempDir tmp;
    test::CatalogRepoBuilder repo{tmp.path()};
    const std::string next = test::read_file(ZODE_TEST_HELPER);
    repo.add_launcher("0.2.0", next)["platform"] = std::string(kReleasePlatform);
    repo.publish();
    const fs::path root = repo.write_trusted_root();
    const fs::path app = tmp / "app" / "Marivento-Zode.exe";
    fs::create_directories(app.parent_path());
    fs::copy_file(ZODE_EXECUTABLE, app);
    const std::string old_hash = sha256_hex(test::read_file(app));
    const fs::path data = tmp / "data";

    auto command = platform::run_captured(app, {"self-update", "--repository", repo.url(), "--trust-root",
                                                path_to_utf8(root), "--cache", path_to_utf8(data)},
                                          1 << 16);
    ASSERT_TRUE(command) << command.error().full_text();
    ASSERT_EQ(command->exit_code, 0) << command->out;

    const std::string hash = sha256_hex(next);
    const fs::path job_dir = data / "updates" / ("0.2.0-" + hash.substr(0, 16));
    fs::path args = app;
    args += ".args";
    // The updater and the new version outlive the command.
    for (int tries = 0; tries < 600 && !(fs::exists(job_dir / "result.txt") && fs::exists(args)); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(test::read_text(job_dir / "result.txt"), "Обновление приложения завершено");
    EXPECT_EQ(test::read_file(app), next);
    const fs::path backup = app.parent_path() / ("Marivento-Zode.exe.previous-" + old_hash.substr(0, 16));
    EXPECT_EQ(sha256_hex(test::read_file(backup)), old_hash);
    std::string recorded;
    for (int tries = 0; tries < 100; ++tries) {
        recorded = test::read_text(args);
        if (!recorded.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(recorded, fmt::format("--repository\n{}\n--trust-root\n{}\n--cache\n{}\n", repo.url(),
                                    path_to_utf8(job_dir / "trusted-root.json"), path_to_utf8(data)));
    for (const char* name : {"candidate.exe", "trusted-root.json", "Verdalio-updater.exe", "job.json"})
        EXPECT_TRUE(fs::exists(job_dir / name)) << name;
}

}  // namespace
}  // namespace zode
