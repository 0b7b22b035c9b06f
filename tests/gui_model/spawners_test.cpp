#include <gtest/gtest.h>

#include <functional>

#include "core/path_text.hpp"
#include "gui/model/catalog_view.hpp"
#include "gui/model/dispatch.hpp"
#include "gui/model/spawners.hpp"
#include "support/model_fixture.hpp"
#include "support/temp_dir.hpp"

namespace zode::gui {
namespace {

namespace fs = std::filesystem;

using test::count_jobs;
using test::kOtherVersion;
using test::kVersion;
using test::last_job;
using test::record_of;
using test::release;

using test::kRadio;
using test::kSkin;
using test::kNotifier;

// A folder is open and a catalog is loaded; nothing is busy.
std::unique_ptr<ManagerApp> ready_app() {
    auto app = test::bare_app();
    app->game_client = test::client();
    app->signed_repository = test::repository_with({release(kRadio), release(kSkin)});
    app->catalog_view = app->signed_repository->catalog;
    return app;
}

struct Spawner {
    const char* name;
    std::function<void(ManagerApp&)> call;
};

const std::vector<Spawner>& busy_spawners() {
    static const std::vector<Spawner> spawners = {
        {"open game", [](ManagerApp& a) { a.game_path_text = "/game"; spawn_open_game(a); }},
        {"open game at a path", [](ManagerApp& a) { spawn_open_game_at(a, "/game"); }},
        {"pick folder", spawn_pick_folder},
        {"prepare plan", spawn_prepare_plan},
        {"update plan", spawn_update_plan},
        {"notifier plan", spawn_notifier_plan},
        {"confirm plan",
         [](ManagerApp& a) {
             a.pending_plan = Plan{};
             confirm_pending_plan(a);
         }},
        {"save settings", [](ManagerApp& a) { spawn_save_settings(a, a.install_state); }},
        {"verify files", spawn_verify_files},
        {"application update", spawn_app_update},
    };
    return spawners;
}

TEST(BusyRule, StateChangingJobsStartOneAtATime) {
    for (const auto& spawner : busy_spawners()) {
        auto app = ready_app();
        spawner.call(*app);
        EXPECT_TRUE(app->busy) << spawner.name;
        ASSERT_EQ(app->jobs.size(), 1u) << spawner.name;
        // A second start of anything state-changing while the first runs does nothing.
        for (const auto& other : busy_spawners()) other.call(*app);
        EXPECT_EQ(app->jobs.size(), 1u) << spawner.name;
    }
}

TEST(BusyRule, OtherJobsRunBesideABusyJob) {
    auto app = ready_app();
    app->busy = true;
    spawn_stats_fetch(*app);
    spawn_image_fetch(*app, "icons/a.png");
    spawn_video_fetch(*app, Video{.artifact = "video/a.mp4"});
    app->stats_loading = false;
    spawn_send_vote(*app, kRadio, 1);
    EXPECT_EQ(app->jobs.size(), 4u);
}

TEST(Spawners, RefusedInPreviewOrWithoutAFolder) {
    for (const auto& spawner : busy_spawners()) {
        if (std::string_view(spawner.name) == "application update") continue;  // needs only a repository
        auto preview = ready_app();
        preview->options.preview = true;
        spawner.call(*preview);
        EXPECT_TRUE(preview->jobs.empty()) << spawner.name << " in preview";
        EXPECT_FALSE(preview->busy) << spawner.name << " in preview";
    }
    for (const auto& spawner : busy_spawners()) {
        const std::string_view name = spawner.name;
        if (name.starts_with("open game") || name == "pick folder" || name == "application update") continue;
        auto app = ready_app();
        app->game_client.reset();
        spawner.call(*app);
        EXPECT_TRUE(app->jobs.empty()) << spawner.name << " without a folder";
    }
    auto app = ready_app();
    app->signed_repository.reset();
    spawn_app_update(*app);
    spawn_image_fetch(*app, "icons/a.png");
    spawn_video_fetch(*app, Video{.artifact = "video/a.mp4"});
    EXPECT_TRUE(app->jobs.empty()) << "without a repository";
    EXPECT_FALSE(app->busy);
}

TEST(Spawners, OpenGameTrimsOnlyTypedText) {
    auto app = ready_app();
    app->game_path_text = " \t/games/tanks \u00a0";
    spawn_open_game(*app);
    ASSERT_TRUE(last_job<job::OpenGame>(*app));
    EXPECT_EQ(last_job<job::OpenGame>(*app)->path, fs::path("/games/tanks"));

    app->busy = false;
    spawn_open_game_at(*app, "/games/tanks ");
    EXPECT_EQ(last_job<job::OpenGame>(*app)->path, fs::path("/games/tanks "));
    EXPECT_EQ(app->game_path_text, "/games/tanks ");
}

// A detected client clicked in the settings, or a folder picked, while a job
// runs or in preview: the field still shows it, so "Применить путь" opens it later.
TEST(Spawners, OpenGameAtShowsThePathWhenNoJobMayStart) {
    const struct {
        const char* why;
        bool busy;
        bool preview;
    } cases[] = {
        {"a job runs", true, false},
        {"preview", false, true},
    };
    for (const auto& c : cases) {
        auto app = ready_app();
        app->busy = c.busy;
        app->options.preview = c.preview;
        app->game_path_text = "/games/old";
        spawn_open_game_at(*app, path_from_utf8("/games/Мир танков"));
        EXPECT_EQ(app->game_path_text, "/games/Мир танков") << c.why;
        EXPECT_TRUE(app->jobs.empty()) << c.why;
        EXPECT_EQ(app->busy, c.busy) << c.why;
    }
}

TEST(Spawners, UpdatePlanWithAMarkedModAsksFirst) {
    auto app = ready_app();
    app->selection.to_install = {kSkin};
    spawn_update_plan(*app);
    EXPECT_EQ(app->message, "Сначала примените или отмените текущий выбор модов.");
    EXPECT_TRUE(app->jobs.empty());
    EXPECT_FALSE(app->busy);

    app->selection.to_install.clear();
    app->install_state.installed[kRadio] = record_of(release(kRadio), kOtherVersion);
    app->updates_dialog_open = true;
    spawn_update_plan(*app);
    EXPECT_TRUE(last_job<job::PrepareUpdatePlan>(*app));
    EXPECT_TRUE(app->updating_mode) << "an installed mod of another game version";
    EXPECT_FALSE(app->updates_dialog_open);
}

TEST(Spawners, ConfirmingThePlanAppliesTheChosenRemovals) {
    auto app = ready_app();
    Plan plan;
    plan.steps.push_back(PlanStep{PlanStep::Remove{kRadio}});
    plan.removals.push_back(RemovalEntry{.id = kRadio, .name = "Радио", .sha256 = std::string(64, 'a')});
    app->pending_plan = plan;
    app->plan_dialog_open = true;

    // Data of a mod whose data cannot be described cannot be chosen.
    app->removal_choices[kRadio] = {"settings"};
    confirm_pending_plan(*app);
    EXPECT_TRUE(app->message);
    EXPECT_TRUE(app->jobs.empty());
    EXPECT_TRUE(app->plan_dialog_open);

    app->message.reset();
    app->removal_choices.clear();
    confirm_pending_plan(*app);
    const auto* apply = last_job<job::ApplyPlan>(*app);
    ASSERT_TRUE(apply);
    EXPECT_EQ(apply->plan.steps, plan.steps);
    EXPECT_TRUE(apply->repository);
    EXPECT_EQ(app->status, "Удаляю выбранные моды…");
    EXPECT_FALSE(app->plan_dialog_open);
    EXPECT_TRUE(app->busy);
}

TEST(ImageFetch, ChecksInOrderAndAtMostFourAtOnce) {
    auto app = ready_app();
    app->image_textures["icons/have.png"] = 1;
    app->image_failed["icons/failed.png"] = "Хеш не совпал";
    for (const char* name : {"icons/have.png", "icons/failed.png"}) spawn_image_fetch(*app, name);
    EXPECT_TRUE(app->jobs.empty());

    for (int i = 0; i < 5; ++i) spawn_image_fetch(*app, fmt::format("icons/{}.png", i));
    spawn_image_fetch(*app, "icons/0.png");
    EXPECT_EQ(app->jobs.size(), 4u) << "a fifth waits, a pending one is not asked twice";
    EXPECT_EQ(app->image_pending.size(), 4u);

    apply_message(*app, ImageLoaded{"icons/0.png", std::unexpected(std::string("сеть"))});
    spawn_image_fetch(*app, "icons/4.png");
    EXPECT_EQ(app->jobs.size(), 5u) << "one answer makes room";
    spawn_image_fetch(*app, "icons/0.png");
    EXPECT_EQ(app->jobs.size(), 5u) << "failed images are not asked again";
}

TEST(StatsFetch, SkipsServiceModsAndAsksForAtMost200) {
    auto app = ready_app();
    app->catalog_view.mods = {release(kNotifier), release(std::string(ServiceModIds::legacy))};
    spawn_stats_fetch(*app);
    EXPECT_TRUE(app->jobs.empty()) << "only service mods: no request";
    EXPECT_FALSE(app->stats_loading);

    app->catalog_view.mods.clear();
    for (int i = 0; i < 250; ++i) {
        app->catalog_view.mods.push_back(release(fmt::format("marivento.mod{:03}", i)));
        if (i == 3) app->catalog_view.mods.push_back(release(kNotifier));
    }
    spawn_stats_fetch(*app);
    const auto* fetch = last_job<job::FetchStats>(*app);
    ASSERT_TRUE(fetch);
    ASSERT_EQ(fetch->ids.size(), 200u);
    EXPECT_EQ(fetch->ids[4], "marivento.mod004");
    EXPECT_EQ(fetch->ids.back(), "marivento.mod199");
    EXPECT_TRUE(app->stats_loading);
    spawn_stats_fetch(*app);
    spawn_send_vote(*app, kRadio, 1);
    EXPECT_EQ(app->jobs.size(), 1u) << "one statistics or vote request at a time";
}

TEST(VideoFetch, StopsTheCurrentVideoAndWaitsForOneAnswer) {
    auto app = ready_app();
    app->playing_video = "video/old.mp4";
    app->video_player = PlayerHandle{};
    app->viewer_open = true;
    spawn_video_fetch(*app, Video{.artifact = "video/new.mp4"});
    EXPECT_FALSE(app->video_player);
    EXPECT_FALSE(app->playing_video);
    EXPECT_EQ(app->pending_video, "video/new.mp4");
    EXPECT_EQ(app->status, "Загружаю видео…");
    EXPECT_TRUE(app->video_preparing);
    spawn_video_fetch(*app, Video{.artifact = "video/other.mp4"});
    EXPECT_EQ(app->jobs.size(), 1u);
}

// ---- the automatic update ----

// A folder whose installed radio has a newer release in the catalog, with the
// notifier installed and current (its package lies in the folder).
struct AutoUpdateWorld {
    AutoUpdateWorld() {
        app->game_client = test::client(kVersion, dir.path());
        notifier = release(kNotifier, "1.0.0");
        put_notifier_package();
        app->install_state.installed[kNotifier] = record_of(notifier);
        app->install_state.installed[kRadio] = record_of(release(kRadio, "1.0.0"));
        app->install_state.auto_update = true;
        repository = test::repository_with({notifier, release(kRadio, "1.1.0"), release(kSkin)});
    }

    void put_notifier_package() const { dir.write(record_of(notifier).file, "package"); }

    // The catalog arrives and is applied as the window applies it.
    void load_catalog() { apply_message(*app, CatalogLoaded{repository}); }

    zode::test::TempDir dir;
    std::unique_ptr<ManagerApp> app = test::bare_app();
    ModRelease notifier;
    SignedRepository repository;
};

class AutoUpdate : public testing::Test, protected AutoUpdateWorld {};

TEST_F(AutoUpdate, UpdatesTheOutdatedInstalledMods) {
    load_catalog();
    const auto* job = last_job<job::AutoUpdate>(*app);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->ids, std::set<std::string>{kRadio});
    EXPECT_EQ(job->client, *app->game_client);
    EXPECT_TRUE(app->busy);
    EXPECT_TRUE(app->auto_update_done);
    EXPECT_EQ(app->status, "Обновляю установленные моды…");
}

TEST_F(AutoUpdate, DecidedByWhicheverOfCatalogAndFolderComesSecond) {
    // Folder first: nothing to decide without a catalog.
    GameClient client = *app->game_client;
    State state = app->install_state;
    app->game_client.reset();
    app->install_state = default_state();
    app->preferences_path = dir / "data" / "preferences.json";
    apply_message(*app, GameOpened{OpenedGame{client, state}});
    EXPECT_FALSE(app->auto_update_done);
    EXPECT_EQ(count_jobs<job::AutoUpdate>(*app), 0u);
    load_catalog();
    EXPECT_EQ(count_jobs<job::AutoUpdate>(*app), 1u);

    // Catalog first: the folder's opening decides.
    auto second = test::bare_app();
    second->preferences_path = app->preferences_path;
    apply_message(*second, CatalogLoaded{repository});
    EXPECT_EQ(count_jobs<job::AutoUpdate>(*second), 0u);
    apply_message(*second, GameOpened{OpenedGame{client, state}});
    EXPECT_EQ(count_jobs<job::AutoUpdate>(*second), 1u);
}

TEST_F(AutoUpdate, TwoRefreshesDecideOnce) {
    load_catalog();
    apply_message(*app, ApplyFinished{std::unexpected(std::string("сеть")), true});
    load_catalog();
    EXPECT_EQ(count_jobs<job::AutoUpdate>(*app), 1u);
    EXPECT_FALSE(app->busy);
}

TEST_F(AutoUpdate, NothingIsUpdatedWhen) {
    struct Case {
        const char* what;
        std::function<void(AutoUpdateWorld&)> setup;
    };
    const Case cases[] = {
        {"a mod is marked", [](AutoUpdateWorld& t) { t.app->selection.to_install = {kSkin}; }},
        {"automatic updates are off", [](AutoUpdateWorld& t) { t.app->install_state.auto_update = false; }},
        {"an installed mod belongs to another game version",
         [](AutoUpdateWorld& t) { t.app->install_state.installed[kSkin] = record_of(release(kSkin), kOtherVersion); }},
        {"a mod is pending", [](AutoUpdateWorld& t) { t.app->install_state.pending[kSkin] = record_of(release(kSkin)); }},
        {"the newer release is a test release",
         [](AutoUpdateWorld& t) { t.repository.catalog.mods[1].release_status = ReleaseStatus::Test; }},
    };
    for (const auto& c : cases) {
        AutoUpdateWorld t;
        c.setup(t);
        t.load_catalog();
        EXPECT_EQ(count_jobs<job::AutoUpdate>(*t.app), 0u) << c.what;
        EXPECT_TRUE(t.app->auto_update_done) << c.what << ": the decision is taken";
        EXPECT_FALSE(t.app->busy) << c.what;
    }
}

TEST_F(AutoUpdate, TheNotifierIsOfferedOnceEvenWithAutomaticUpdatesOff) {
    app->install_state.installed.erase(kNotifier);
    app->install_state.auto_update = false;
    load_catalog();
    EXPECT_EQ(count_jobs<job::PrepareNotifierPlan>(*app), 1u);
    EXPECT_TRUE(app->notifier_checked);
    EXPECT_FALSE(app->auto_update_done) << "the automatic update is still to be decided";

    apply_message(*app, PlanReady{Plan{}});
    start_auto_update(*app);
    EXPECT_EQ(count_jobs<job::PrepareNotifierPlan>(*app), 1u);
    EXPECT_TRUE(app->auto_update_done);
    EXPECT_EQ(app->jobs.size(), 1u + 1u) << "the notifier plan and the statistics; nothing else";
}

TEST_F(AutoUpdate, AManualNotifierCopyIsOfferedNeverUpdatedSilently) {
    app->install_state.manual_ids = {kNotifier};
    load_catalog();
    EXPECT_EQ(count_jobs<job::PrepareNotifierPlan>(*app), 1u);
    EXPECT_EQ(count_jobs<job::AutoUpdate>(*app), 0u);
}

TEST_F(AutoUpdate, TheTrackedNotifierAloneIsUpdated) {
    app->install_state.installed[kRadio] = record_of(release(kRadio, "1.1.0"));
    repository.catalog.mods[0] = release(kNotifier, "1.2.0");
    load_catalog();
    const auto* job = last_job<job::AutoUpdate>(*app);
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->ids.empty());
}

TEST_F(AutoUpdate, NoUpdatesNoJob) {
    app->install_state.installed[kRadio] = record_of(release(kRadio, "1.1.0"));
    load_catalog();
    EXPECT_EQ(count_jobs<job::AutoUpdate>(*app), 0u);
    EXPECT_TRUE(app->auto_update_done);
}

}  // namespace
}  // namespace zode::gui
