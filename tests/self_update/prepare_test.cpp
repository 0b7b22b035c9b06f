// The release choice and the job folder, with the start of the updater injected.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/hash.hpp"
#include "repository/signed_repository.hpp"
#include "self_update/self_update.hpp"
#include "support/catalog_repo.hpp"
#include "support/disk_faults.hpp"
#include "support/power_cut_sweep.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

struct Prepared {
    Status result;
    std::vector<std::string> started;
};

Prepared prepare(test::TempDir& tmp, test::CatalogRepoBuilder& repo) {
    repo.publish();
    auto refreshed = refresh_catalog(repo.url(), repo.trusted_root, tmp / "data", true);
    EXPECT_TRUE(refreshed) << refreshed.error().full_text();
    Prepared out;
    UpdaterHooks hooks = UpdaterHooks::system();
    hooks.spawn = [&](const fs::path& program, const std::vector<std::string>& args) -> Result<std::uint32_t> {
        out.started.push_back(program.string());
        out.started.insert(out.started.end(), args.begin(), args.end());
        return 1u;
    };
    out.result = prepare_self_update(*refreshed, tmp / "data", repo.url(), repo.trusted_root, hooks);
    return out;
}

TEST(PrepareSelfUpdate, NothingNewerForThisPlatform) {
    test::TempDir tmp;
    test::CatalogRepoBuilder repo{tmp.path()};
    const char* other = kReleasePlatform == "linux-x64" ? "windows-x64" : "linux-x64";
    repo.add_launcher("9.0.0", "other platform")["platform"] = other;
    repo.add_launcher("0.1.24", "same version")["platform"] = std::string(kReleasePlatform);
    repo.add_launcher("0.1.3", "older")["platform"] = std::string(kReleasePlatform);
    auto prepared = prepare(tmp, repo);
    ASSERT_FALSE(prepared.result);
    EXPECT_EQ(prepared.result.error().full_text(), "Новых выпусков приложения нет");
    EXPECT_TRUE(prepared.started.empty());
    EXPECT_FALSE(fs::exists(tmp / "data" / "updates"));
}

TEST(PrepareSelfUpdate, TheLastOfTheGreatestVersionIsChosenAndTheJobWritten) {
    test::TempDir tmp;
    test::CatalogRepoBuilder repo{tmp.path()};
    for (auto [version, bytes] : std::vector<std::pair<std::string, Bytes>>{
             {"0.2.0", "first 0.2.0"}, {"0.10.0", "first 0.10.0"}, {"0.3.0", "0.3.0"}, {"0.10.0", "last 0.10.0"}}) {
        auto& release = repo.add_launcher(version, bytes);
        release["platform"] = std::string(kReleasePlatform);
        release["artifact"] = "launcher/" + sha256_hex(bytes).substr(0, 8) + ".bin";
        repo.tuf.targets[release["artifact"]] = bytes;
    }
    auto prepared = prepare(tmp, repo);
    ASSERT_TRUE(prepared.result) << prepared.result.error().full_text();
    const std::string hash = sha256_hex("last 0.10.0");
    auto job_dir = tmp / "data" / "updates" / ("0.10.0-" + hash.substr(0, 16));
    EXPECT_EQ(test::read_text(job_dir / "candidate.exe"), "last 0.10.0");
    EXPECT_EQ(test::read_text(job_dir / "trusted-root.json"), repo.trusted_root);
    EXPECT_EQ(prepared.started, (std::vector<std::string>{(job_dir / "Verdalio-updater.exe").string(),
                                                          "--apply-update-job", (job_dir / "job.json").string()}));
    auto job = read_job_json(test::read_text(job_dir / "job.json"));
    ASSERT_TRUE(job) << job.error().full_text();
    EXPECT_EQ(job->hash, hash);
    EXPECT_EQ(job->version, "0.10.0");
    EXPECT_EQ(job->candidate, (job_dir / "candidate.exe").string());
    EXPECT_EQ(job->cache, (tmp / "data").string());
    EXPECT_EQ(job->repository, repo.url());
    EXPECT_EQ(job->old_hash, sha256_hex(test::read_text(job->destination)));
    EXPECT_EQ(test::read_text(job_dir / "Verdalio-updater.exe"), test::read_text(job->destination));
}

// A repository whose catalog offers release 9.0.0 ("the new release") for
// this platform, refreshed from its folder.
Result<SignedRepository> with_one_new_release(test::TempDir& tmp, test::CatalogRepoBuilder& repo) {
    repo.add_launcher("9.0.0", "the new release")["platform"] = std::string(kReleasePlatform);
    repo.publish();
    return refresh_catalog(repo.url(), repo.trusted_root, tmp / "data", true);
}

// The release must be the catalog's to the byte, though the signed list
// already vouched for it; and an updater that does not start is reported.
TEST(PrepareSelfUpdate, RefusesAReleaseUnlikeTheCatalogAndReportsAnUpdaterThatDoesNotStart) {
    struct Case {
        const char* what;
        bool other_catalog_digest;
        bool spawn_fails;
        const char* message;
    };
    const Case cases[] = {
        {"the catalog gives another digest", true, false, "Хеш приложения не совпал"},
        {"the updater does not start", false, true, "Не удалось запустить обновление приложения: exec failed"},
    };
    for (const Case& c : cases) {
        test::TempDir tmp;
        test::CatalogRepoBuilder repo{tmp.path()};
        auto refreshed = with_one_new_release(tmp, repo);
        ASSERT_TRUE(refreshed) << refreshed.error().full_text();
        if (c.other_catalog_digest) refreshed->catalog.launcher.at(0).sha256 = sha256_hex("another release");
        const fs::path running = tmp.write("app/Marivento-Zode", "the running release");
        std::vector<std::string> started;
        UpdaterHooks hooks = UpdaterHooks::system();
        hooks.spawn = [&](const fs::path& program, const std::vector<std::string>&) -> Result<std::uint32_t> {
            if (c.spawn_fails) return fail("exec failed");
            started.push_back(program.string());
            return 1u;
        };
        hooks.running_executable = [&] { return Result<fs::path>(running); };
        Status prepared = prepare_self_update(*refreshed, tmp / "data", repo.url(), repo.trusted_root, hooks);
        ASSERT_FALSE(prepared) << c.what;
        EXPECT_EQ(prepared.error().full_text(), c.message) << c.what;
        EXPECT_TRUE(started.empty()) << c.what;
        EXPECT_EQ(test::read_text(running), "the running release") << c.what;
    }
}

// Every flush and write of the job folder failing in turn, in a new folder
// and over the files of an earlier attempt: the preparation reports the
// system's error and starts no updater, and the running executable stays as
// it was.
TEST(PrepareSelfUpdate, AFailingDiskStartsNoUpdater) {
    test::TempDir tmp;
    test::CatalogRepoBuilder repo{tmp.path()};
    auto refreshed = with_one_new_release(tmp, repo);
    ASSERT_TRUE(refreshed) << refreshed.error().full_text();
    // A small stand-in: the updater copy is made of it.
    const fs::path running = tmp.write("app/Marivento-Zode", "the running release");
    for (bool earlier_attempt : {false, true}) {
        SCOPED_TRACE(earlier_attempt ? "over an earlier attempt" : "in a new folder");
        test::sweep_disk_faults(
            [&](test::DiskFault& fault) {
                fs::remove_all(tmp / "data" / "updates");
                if (earlier_attempt) {
                    const fs::path job_dir = fs::path("data/updates") / ("9.0.0-" + sha256_hex("the new release").substr(0, 16));
                    for (const char* name : {"candidate.exe", "trusted-root.json", "Verdalio-updater.exe", "job.json"})
                        tmp.write(job_dir / name, "left from before");
                }
                std::vector<std::string> started;
                UpdaterHooks hooks = UpdaterHooks::system();
                hooks.spawn = [&](const fs::path& program, const std::vector<std::string>&) -> Result<std::uint32_t> {
                    started.push_back(program.string());
                    return 1u;
                };
                hooks.running_executable = [&] { return Result<fs::path>(running); };
                Status prepared;
                {
                    auto on = fault.on();
                    prepared = prepare_self_update(*refreshed, tmp / "data", repo.url(), repo.trusted_root, hooks);
                }
                EXPECT_EQ(test::read_text(running), "the running release");
                if (!fault.fired()) {
                    ASSERT_TRUE(prepared) << prepared.error().full_text();
                    EXPECT_EQ(started.size(), 1u);
                    return;
                }
                ASSERT_FALSE(prepared) << "reported success";
                EXPECT_THAT(prepared.error().full_text(), testing::HasSubstr(fault.text()));
                EXPECT_TRUE(started.empty());
            },
            std::array{test::FaultKind::Fsync, test::FaultKind::Write});
    }
}

// A preparation and the updater it starts, under every crash the disk
// recorder can show: the executable is the old version or the new one, the
// old one whole beside it while the new one is in place; once both reported
// success, the new one; and where the crash left the old version and no
// leftover of the replacement, preparing again updates it.
TEST(PrepareSelfUpdate, EveryCrashOfAnUpdateLeavesTheOldOrTheNewVersion) {
    test::TempDir tmp;
    test::CatalogRepoBuilder repo{tmp.path()};
    const Bytes old_release = "the running release", new_release = "the new release";
    repo.add_launcher("9.0.0", new_release)["platform"] = std::string(kReleasePlatform);
    repo.publish();
    auto refreshed = refresh_catalog(repo.url(), repo.trusted_root, tmp / "data", true);
    ASSERT_TRUE(refreshed) << refreshed.error().full_text();
    const fs::path running = tmp.write("app/Marivento-Zode", old_release);
    const fs::path backup = tmp / "app" / ("Marivento-Zode.previous-" + sha256_hex(old_release).substr(0, 16));
    const fs::path new_copy = tmp / "app" / ("Marivento-Zode.new-" + sha256_hex(new_release).substr(0, 16));
    // The updater runs at once, as it would once this process ended.
    UpdaterHooks updater = UpdaterHooks::system();
    updater.process_running = [](std::uint32_t) { return false; };
    updater.spawn = [](const fs::path&, const std::vector<std::string>&) -> Result<std::uint32_t> { return 2u; };
    UpdaterHooks hooks = UpdaterHooks::system();
    hooks.running_executable = [&] { return Result<fs::path>(running); };
    hooks.spawn = [&](const fs::path&, const std::vector<std::string>& args) -> Result<std::uint32_t> {
        ZODE_TRY(apply_update_job(args.at(1), updater));
        return 1u;
    };
    auto update = [&] { return prepare_self_update(*refreshed, tmp / "data", repo.url(), repo.trusted_root, hooks); };
    Status updated;
    test::sweep_power_cuts(
        "prepare and apply", tmp.path(),
        [&] {
            updated = update();
            return updated.has_value();
        },
        [&](const test::PowerCut& cut) {
            const Bytes now = test::read_file(running);
            ASSERT_TRUE(now == old_release || now == new_release) << now;
            if (now == new_release) {
                ASSERT_TRUE(fs::exists(backup)) << "the old version is lost";
                EXPECT_EQ(test::read_file(backup), old_release);
            }
            if (cut.reported) {
                EXPECT_EQ(now, new_release);
            }
            if (now == old_release && !fs::exists(backup) && !fs::exists(new_copy)) {
                auto again = update();
                ASSERT_TRUE(again) << again.error().full_text();
                EXPECT_EQ(test::read_file(running), new_release);
            }
        });
    ASSERT_TRUE(updated) << updated.error().full_text();
}

}  // namespace
}  // namespace zode
