// The updater against a signed repository made by the test builder, with the
// clock, the process check and the spawner injected.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "core/hash.hpp"
#include "platform/file_hooks.hpp"
#include "platform/lock.hpp"
#include "self_update/self_update.hpp"
#include "support/catalog_repo.hpp"
#include "support/disk_faults.hpp"
#include "support/power_cut_sweep.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

const Bytes kOld = "#!/bin/sh\necho old\n";
const Bytes kNew = "#!/bin/sh\necho new version\n";

std::string digest(const Bytes& bytes) { return sha256_hex(bytes); }

class ApplyUpdate : public testing::Test {
public:
    ApplyUpdate() {
        release_json = &repo.add_launcher("0.2.0", kNew);
        (*release_json)["platform"] = std::string(kReleasePlatform);
        repo.publish();
        destination = tmp.write("app/Marivento-Zode", kOld);
        fs::permissions(destination, fs::perms(0755));
        // 0755 here; Windows keeps only a read-only mark.
        destination_perms = fs::status(destination).permissions() & fs::perms::all;
        data = tmp / "data";
        job_dir = data / "updates" / ("0.2.0-" + digest(kNew).substr(0, 16));
        job.parent = 4242;
        job.destination = destination.string();
        job.candidate = tmp.write(job_dir / "candidate.exe", kNew).string();
        job.hash = digest(kNew);
        job.artifact = "launcher/0.2.0/Marivento-Zode.exe";
        job.version = "0.2.0";
        job.old_hash = digest(kOld);
        job.repository = repo.url();
        job.trust_root = tmp.write(job_dir / "trusted-root.json", repo.trusted_root).string();
        job.cache = data.string();

        hooks.spawn = [this](const fs::path& program, const std::vector<std::string>& args) -> Result<std::uint32_t> {
            started.push_back(program.string());
            for (auto& a : args) started.push_back(a);
            if (!spawn_error.empty()) return fail(spawn_error);
            return 99u;
        };
        hooks.process_running = [this](std::uint32_t pid) {
            EXPECT_EQ(pid, 4242u);
            return parent_polls-- > 0;
        };
        hooks.now = [this] { return clock; };
        hooks.sleep = [this](std::chrono::milliseconds d) {
            EXPECT_EQ(d.count(), 150);
            clock += d;
        };
    }

    void write_candidate(const Bytes& bytes) { tmp.write(job_dir / "candidate.exe", bytes); }
    void overwrite(const fs::path& path, const Bytes& bytes) { tmp.write(path.lexically_relative(tmp.path()), bytes); }

    Status apply() {
        auto path = tmp.write(job_dir / "job.json", write_job_fields(job));
        return apply_update_job(path, hooks);
    }

    std::string error_of(const Status& s) { return s ? "success" : s.error().full_text(); }
    fs::path backup() const { return destination.parent_path() / ("Marivento-Zode.previous-" + digest(kOld).substr(0, 16)); }
    fs::path new_copy() const { return destination.parent_path() / ("Marivento-Zode.new-" + digest(kNew).substr(0, 16)); }

    test::TempDir tmp;
    test::CatalogRepoBuilder repo{tmp.path()};
    nlohmann::ordered_json* release_json = nullptr;
    fs::path destination, data, job_dir;
    fs::perms destination_perms{};
    Job job;
    UpdaterHooks hooks;
    std::vector<std::string> started;
    std::string spawn_error;
    int parent_polls = 3;  // the parent is seen three times, then it is gone
    std::chrono::steady_clock::time_point clock{};
};

TEST_F(ApplyUpdate, ReplacesTheExecutableKeepsABackupAndStartsTheNewVersion) {
    auto result = apply();
    ASSERT_TRUE(result) << error_of(result);
    EXPECT_EQ(test::read_text(destination), kNew);
    EXPECT_EQ(test::read_text(backup()), kOld);
    EXPECT_FALSE(fs::exists(new_copy()));
    EXPECT_EQ(fs::status(destination).permissions() & fs::perms::all, destination_perms);
    EXPECT_EQ(fs::status(backup()).permissions() & fs::perms::all, destination_perms);
    EXPECT_EQ(started, (std::vector<std::string>{destination.string(), "--repository", repo.url(), "--trust-root",
                                                 job.trust_root, "--cache", job.cache}));
    EXPECT_EQ(clock.time_since_epoch(), std::chrono::milliseconds(450)) << "three polls of the parent";
    EXPECT_TRUE(fs::exists(data / "self-update.lock"));
}

TEST_F(ApplyUpdate, AFailedStartPutsThePreviousVersionBack) {
    spawn_error = "exec failed";
    auto result = apply();
    EXPECT_EQ(error_of(result), "Не удалось открыть новую версию; предыдущая восстановлена: exec failed");
    EXPECT_EQ(test::read_text(destination), kOld);
    EXPECT_FALSE(fs::exists(backup()));
}

struct Refusal {
    const char* name;
    void (*change)(ApplyUpdate& t);
    const char* error;
};

// Failures name the case, not a dump of its bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class Refusals : public ApplyUpdate, public testing::WithParamInterface<Refusal> {};

// Each step's refusal, before anything at the executable changes.
TEST_P(Refusals, LeaveTheExecutableUntouched) {
    GetParam().change(*this);
    auto before = test::read_text(destination);
    auto result = apply();
    EXPECT_EQ(error_of(result), GetParam().error);
    EXPECT_EQ(test::read_text(destination), before);
    EXPECT_TRUE(started.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Updater, Refusals,
    testing::Values(
        Refusal{"wrong_digest", [](ApplyUpdate& t) { t.write_candidate(Bytes(kNew.size(), 'x')); },
                "Файл обновления повреждён"},
        Refusal{"one_byte_short", [](ApplyUpdate& t) { t.write_candidate(kNew.substr(1)); }, "Файл обновления повреждён"},
        Refusal{"release_gone", [](ApplyUpdate& t) { t.job.hash = digest("other"); },
                "Выпуск приложения больше не подтверждён каталогом"},
        Refusal{"other_version", [](ApplyUpdate& t) { t.job.version = "0.3.0"; },
                "Выпуск приложения больше не подтверждён каталогом"},
        Refusal{"downgrade",
                [](ApplyUpdate& t) {
                    (*t.release_json)["version"] = "0.1.24";
                    t.repo.publish();
                    t.job.version = "0.1.24";
                },
                "Откат приложения запрещён"},
        Refusal{"schema_2", [](ApplyUpdate& t) { t.job.schema = 2; }, "Неподдерживаемый формат обновления"},
        Refusal{"parent_still_running", [](ApplyUpdate& t) { t.parent_polls = 1'000'000; },
                "Предыдущий экземпляр не завершился"},
        Refusal{"executable_changed", [](ApplyUpdate& t) { t.overwrite(t.destination, "changed"); },
                "Приложение изменилось перед обновлением"},
        Refusal{"leftover_backup", [](ApplyUpdate& t) { t.overwrite(t.backup(), "x"); },
                "Осталась предыдущая попытка обновления; сохраните резервную копию отдельно"},
        Refusal{"leftover_new_copy", [](ApplyUpdate& t) { t.overwrite(t.new_copy(), "x"); },
                "Осталась предыдущая попытка обновления; сохраните резервную копию отдельно"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(ApplyUpdate, ASecondUpdaterIsRefusedWhileTheLockIsHeld) {
    fs::create_directories(data);
    auto held = platform::lock_file(data / "self-update.lock", platform::LockWait::No);
    ASSERT_TRUE(held);
    auto result = apply();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().short_text(), "Уже выполняется обновление приложения");
    EXPECT_EQ(test::read_text(destination), kOld);
    EXPECT_TRUE(started.empty());
}

TEST_F(ApplyUpdate, JobFileChecks) {
    auto path = tmp.write(job_dir / "job.json", std::string(65'536, ' '));
    EXPECT_EQ(error_of(apply_update_job(path, hooks)), "Неверный файл обновления");
    auto fields = nlohmann::ordered_json::parse(write_job_fields(job));
    fields["extra"] = 1;
    tmp.write(job_dir / "job.json", fields.dump());
    EXPECT_EQ(error_of(apply_update_job(path, hooks)), "Неизвестный ключ \"extra\"");
    // The array form with the eleven values in key order.
    fields.erase("extra");
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (auto& [key, value] : fields.items()) array.push_back(value);
    tmp.write(job_dir / "job.json", array.dump());
    auto read = read_job_json(array.dump());
    ASSERT_TRUE(read) << read.error().full_text();
    EXPECT_EQ(*read, job);
    // The written form: the keys in their order, one per line.
    EXPECT_TRUE(write_job_fields(job).starts_with("{\n  \"schema\": 1,\n  \"parent\": 4242,\n  \"destination\": "));
}

// Rewrites one byte of `victim` in place just before `when` is created: a
// file changed after it was checked, while it is being copied.
class ChangeBeforeCreate final : public platform::FileHooks {
public:
    ChangeBeforeCreate(fs::path when, fs::path victim) : when_(std::move(when)), victim_(std::move(victim)) {}
    int before(const platform::FileCallInfo& call) override {
        if (call.call == platform::FileCall::Create && call.path && *call.path == when_) {
            std::fstream file(victim_, std::ios::in | std::ios::out | std::ios::binary);
            file.put('X');
            changed = static_cast<bool>(file);
        }
        return 0;
    }
    void after(const platform::FileCallInfo&) override {}
    bool changed = false;

private:
    fs::path when_, victim_;
};

// Each check of the replacement refuses a file that is not what was checked
// before: the candidate (before, or while it is copied) and the executable
// while its backup is made. The executable is never replaced then.
TEST(ReplaceExecutable, RefusesFilesThatChangedOnTheWay) {
    struct Case {
        const char* what;
        const char* created;  // whose creation the change comes before; empty: changed before the call
        const char* changed;  // "candidate" or "destination"
        const char* message;
    };
    const Case cases[] = {
        {"the candidate before the call", "", "candidate", "Файл обновления изменился"},
        {"the candidate while it is copied", "new", "candidate", "Не удалось проверить записанную версию"},
        {"the executable while it is backed up", "previous", "destination",
         "Резервная копия приложения не прошла проверку"},
    };
    for (const Case& c : cases) {
        test::TempDir tmp;
        const fs::path destination = tmp.write("app/Marivento-Zode", kOld);
        const fs::path candidate = tmp.write("candidate.exe", kNew);
        const fs::path victim = std::string_view(c.changed) == "candidate" ? candidate : destination;
        const fs::path copy = destination.parent_path() /
                              (std::string_view(c.created) == "new" ? "Marivento-Zode.new-" + digest(kNew).substr(0, 16)
                                                                     : "Marivento-Zode.previous-" + digest(kOld).substr(0, 16));
        ChangeBeforeCreate change(copy, victim);
        if (std::string_view(c.created).empty()) {
            tmp.write("candidate.exe", "X" + kNew.substr(1));
        } else {
            platform::set_file_hooks(&change);
        }
        auto replaced = replace_executable(destination, candidate, digest(kOld), digest(kNew));
        platform::set_file_hooks(nullptr);
        if (!std::string_view(c.created).empty()) {
            EXPECT_TRUE(change.changed) << c.what;
        }
        ASSERT_FALSE(replaced) << c.what;
        EXPECT_EQ(replaced.error().full_text(), c.message) << c.what;
        EXPECT_NE(test::read_file(destination), kNew) << c.what;
        if (victim == candidate) {
            EXPECT_FALSE(fs::exists(destination.parent_path() / ("Marivento-Zode.new-" + digest(kNew).substr(0, 16))))
                << c.what << ": no unchecked copy is left";
        }
    }
}

// The updater under every crash the disk recorder can show: the executable is
// the old version or the new one, whole; while it is the new one, the
// verified backup of the old one is beside it; and what the updater reported
// holds on the disk once it returned.
TEST_F(ApplyUpdate, EveryCrashLeavesTheOldOrTheNewVersionAndNeverLosesTheOld) {
    const struct {
        const char* what;
        const char* spawn_error;
        const char* reported;  // the outcome that then holds
        const Bytes& left;     // the executable then
    } cases[] = {
        {"the new version started", "", "success", kNew},
        {"the new version failed to start", "exec failed",
         "Не удалось открыть новую версию; предыдущая восстановлена: exec failed", kOld},
    };
    const auto job_path = tmp.write(job_dir / "job.json", write_job_fields(job));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        spawn_error = c.spawn_error;
        parent_polls = 0;
        std::string outcome;
        test::sweep_power_cuts(
            c.what, tmp.path(),
            [&] {
                outcome = error_of(apply_update_job(job_path, hooks));
                return outcome == c.reported;
            },
            [&](const test::PowerCut& cut) {
                const Bytes now = test::read_file(destination);
                ASSERT_TRUE(now == kOld || now == kNew) << now;
                if (now == kNew) {
                    ASSERT_TRUE(fs::exists(backup())) << "the old version is lost";
                    EXPECT_EQ(test::read_file(backup()), kOld);
                }
                if (cut.reported) {
                    EXPECT_EQ(now, c.left);
                }
            });
        if (HasFatalFailure()) return;
        EXPECT_EQ(outcome, c.reported);
    }
}

// Every flush, write and rename of the replacement failing in turn: it
// reports the system's error, the executable is the old or the new version,
// and the old one is never lost (it stays in place or whole in the backup).
TEST(ReplaceExecutable, AFailingDiskLeavesTheOldOrTheNewVersion) {
    test::TempDir tmp;
    const fs::path backup = tmp / "app" / ("Marivento-Zode.previous-" + digest(kOld).substr(0, 16));
    test::sweep_disk_faults([&](test::DiskFault& fault) {
        fs::remove_all(tmp / "app");
        const fs::path destination = tmp.write("app/Marivento-Zode", kOld);
        fs::permissions(destination, fs::perms(0755));
        const fs::path candidate = tmp.write("candidate.exe", kNew);
        Result<fs::path> replaced;
        {
            auto on = fault.on();
            replaced = replace_executable(destination, candidate, digest(kOld), digest(kNew));
        }
        const Bytes now = test::read_file(destination);
        if (!fault.fired()) {
            ASSERT_TRUE(replaced) << replaced.error().full_text();
            EXPECT_EQ(now, kNew);
            return;
        }
        ASSERT_FALSE(replaced) << "reported success";
        EXPECT_THAT(replaced.error().full_text(), testing::HasSubstr(fault.text()));
        EXPECT_TRUE(now == kOld || now == kNew) << now;
        if (now != kOld) {
            EXPECT_EQ(test::read_file(backup), kOld);
        }
    });
}

}  // namespace
}  // namespace zode
