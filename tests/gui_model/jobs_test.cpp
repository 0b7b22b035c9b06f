// The jobs on real folders and a real signed repository, run on the test's
// thread as a runner would run them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/path_text.hpp"
#include "gui/model/catalog_view.hpp"
#include "gui/model/dispatch.hpp"
#include "gui/model/jobs.hpp"
#include "gui/model/spawners.hpp"
#include "support/file_rules.hpp"
#include "support/model_fixture.hpp"
#include "support/running_game.hpp"
#include "install/transaction.hpp"
#include "repository/downloads.hpp"
#include "support/demo_repo.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_snapshot.hpp"

namespace zode::gui {
namespace {

namespace fs = std::filesystem;

using test::last_job;

// Runs every recorded job here and applies its answer, until none is left.
void run_jobs_here(ManagerApp& app) {
    while (!app.jobs.empty()) {
        Job job = std::move(app.jobs.front());
        app.jobs.erase(app.jobs.begin());
        apply_message(app, run_job(job, app.runner.services));
    }
}

template <class M>
const M& answer_as(const GuiMessage& message) {
    return std::get<M>(message);
}

JobServices quiet_services() {
    JobServices services;
    services.detect = [] { return std::vector<GameClient>{}; };
    services.feedback = [] { return Result<FeedbackService>(fail("Сервис отзывов не настроен")); };
    services.running_clients = zode::test::listed_processes().list;
    return services;
}

TEST(OpenGameJob, FinishesALeftoverTransactionFirst) {
    struct Case {
        const char* what;
        bool marked;
        bool remembered_here;
        bool opens;
    };
    const Case cases[] = {
        {"a client with the publisher's markers", true, false, true},
        {"an unmarked folder the user confirmed before", false, true, true},
        {"an unmarked folder, another one confirmed", false, false, false},
    };
    for (const auto& c : cases) {
        zode::test::TempDir dir;
        const fs::path root =
            zode::test::make_game_folder(dir / "game", c.marked ? zode::test::GameFolder{} : zode::test::unmarked_game_folder());
        fs::create_directories(dir / "elsewhere");
        const fs::path staged = root / kTransactionDir / "new-0";
        zode::test::write_file(staged, "staged");
        job::OpenGame in{root, true, c.remembered_here ? dir / "game" / "." : dir / "elsewhere"};

        const auto answer = answer_as<GameOpened>(run_job(in, quiet_services()));

        EXPECT_EQ(answer.result.has_value(), c.opens) << c.what << ": " << (answer.result ? "" : answer.result.error());
        EXPECT_EQ(fs::exists(staged), !c.opens) << c.what;
        if (answer.result) {
            EXPECT_EQ(answer.result->client.root, test::canonical(root)) << c.what;
        }
    }
}

TEST(OpenGameJob, AnUnreadableTransactionFolderIsNotNone) {
    zode::test::TempDir dir;
    const fs::path root = zode::test::make_game_folder(dir / "game");
    // The launcher folder is a file: the transaction folder cannot be looked at.
    zode::test::write_file(root / kLauncherDir, "not a folder");
    const auto answer = answer_as<GameOpened>(run_job(job::OpenGame{root}, quiet_services()));
    ASSERT_FALSE(answer.result);
    EXPECT_TRUE(answer.result.error().starts_with("Не удалось проверить незавершённую операцию: "))
        << answer.result.error();
}

TEST(OpenGameJob, PickedFoldersOpenUnderTheirOwnNames) {
    for (const std::string name : {"Мир\nтанков", "game\xff\xfe", "game ", " game"}) {
        zode::test::TempDir dir;
        const fs::path root = zode::test::make_game_folder(dir / name);
        auto app = test::bare_app();
        app->runner.services = quiet_services();
        app->preferences_path = dir / "data" / "preferences.json";
        app->busy = true;
        apply_message(*app, FolderPicked{std::vector<fs::path>{root}});
        run_jobs_here(*app);
        ASSERT_TRUE(app->game_client) << name << ": " << app->message.value_or("");
        EXPECT_EQ(app->game_client->root, test::canonical(root)) << name;
        EXPECT_FALSE(app->busy);
    }
}

// The demo repository and game folder, opened through the window model.
class WindowRound : public testing::Test {
protected:
    WindowRound() : world(zode::test::make_demo_world(dir.path())) {
        LaunchOptions options;
        options.repository_url = world.repository_url;
        options.trusted_root = zode::test::read_file(world.trust_root);
        options.data_dir = dir / "data";
        options.game_dir = world.game;
        AppEnvironment environment;
        environment.services = quiet_services();
        environment.textures = std::make_shared<test::FakeTextures>();
        app = std::move(*create_app(options, std::move(environment)));
    }

    const ModRelease& entry(const std::string& id) {
        for (const auto& m : app->catalog_view.mods)
            if (m.id == id) return m;
        throw std::out_of_range(id);
    }

    zode::test::TempDir dir;
    zode::test::DemoWorld world;
    std::unique_ptr<ManagerApp> app;
};

TEST_F(WindowRound, InstallsAMarkedModThroughThePlanDialog) {
    run_jobs_here(*app);
    ASSERT_TRUE(app->signed_repository) << app->status;
    ASSERT_TRUE(app->game_client) << app->message.value_or("");
    EXPECT_EQ(app->status, "Клиент найден · локальных пакетов: 0");
    EXPECT_EQ(app->stats_error, "Сервис отзывов не настроен");

    toggle_selection(*app, entry(zode::test::kDemoPanel));
    spawn_prepare_plan(*app);
    run_jobs_here(*app);
    ASSERT_TRUE(app->plan_dialog_open) << app->message.value_or("");
    confirm_pending_plan(*app);
    EXPECT_EQ(app->status, "Загружаю и проверяю выбранные пакеты…");
    run_jobs_here(*app);

    EXPECT_EQ(app->status, "Изменения применены") << app->message.value_or("");
    EXPECT_FALSE(app->busy);
    EXPECT_TRUE(app->install_state.installed.contains(zode::test::kDemoPanel));
    EXPECT_TRUE(app->install_state.installed.contains(zode::test::kDemoLibrary)) << "its dependency";
    EXPECT_TRUE(app->selection.to_install.empty());

    spawn_verify_files(*app);
    run_jobs_here(*app);
    EXPECT_EQ(app->status, "Проверено модов: 3 · требуют внимания: 0");
}

// The feedback service counts verified downloads, but only of the default
// repository's packages.
TEST_F(WindowRound, VerifiedDownloadsOfTheDefaultRepositoryAreReported) {
    for (bool default_repository : {false, true}) {
        SCOPED_TRACE(default_repository);
        zode::test::TempDir copies;
        // A new folder: mingw's std::filesystem refuses to copy a tree onto an existing one.
        const fs::path game_copy = copies / "game";
        fs::copy(world.game, game_copy, fs::copy_options::recursive);
        app->options.game_dir.reset();
        app->game_path_text = path_to_utf8(game_copy);
        app->selection = {};
        std::vector<std::string> reported;
        app->runner.services.report_download = [&](const ModRelease& release) { reported.push_back(release.id); };
        run_jobs_here(*app);
        spawn_open_game(*app);
        run_jobs_here(*app);
        ASSERT_TRUE(app->signed_repository && app->game_client) << app->message.value_or("");
        app->signed_repository->is_default_repository = default_repository;

        toggle_selection(*app, entry(zode::test::kDemoPanel));
        spawn_prepare_plan(*app);
        run_jobs_here(*app);
        ASSERT_TRUE(app->pending_plan) << app->message.value_or("");
        std::vector<std::string> downloaded;
        for (const auto& step : app->pending_plan->steps)
            if (const auto* install = as_install(step)) downloaded.push_back(install->release.id);
        confirm_pending_plan(*app);
        run_jobs_here(*app);
        EXPECT_EQ(app->status, "Изменения применены") << app->message.value_or("");
        EXPECT_EQ(reported, default_repository ? downloaded : std::vector<std::string>{});
    }
}

TEST_F(WindowRound, AnInstallWithoutTheVerifiedCatalogChangesNothing) {
    run_jobs_here(*app);
    ASSERT_TRUE(app->game_client);
    toggle_selection(*app, entry(zode::test::kDemoRadio));
    spawn_prepare_plan(*app);
    run_jobs_here(*app);
    ASSERT_TRUE(app->pending_plan);
    const auto before = zode::test::snapshot_tree(app->game_client->root);

    app->signed_repository.reset();
    confirm_pending_plan(*app);
    const auto* apply = last_job<job::ApplyPlan>(*app);
    ASSERT_TRUE(apply);
    EXPECT_FALSE(apply->repository);
    run_jobs_here(*app);

    EXPECT_EQ(app->status, "Операция остановлена");
    EXPECT_EQ(app->message, "Для установки нужен проверенный каталог");
    EXPECT_EQ(zode::test::tree_difference(before, zode::test::snapshot_tree(app->game_client->root)), "");
}

TEST_F(WindowRound, ImagesAreDownloadedVerifiedAndDecodedByTheJob) {
    run_jobs_here(*app);
    ASSERT_TRUE(app->signed_repository);
    const auto missing = answer_as<ImageLoaded>(run_job(job::FetchImage{*app->signed_repository, "shots/none.png"},
                                                        app->runner.services));
    ASSERT_FALSE(missing.result);
    const auto download = fetch_target_to_memory(*app->signed_repository, "shots/none.png", kImageDownloadLimit);
    EXPECT_EQ(missing.result.error(), download.error().full_text()) << "download errors in full";

    // A package is a signed target too, but no picture.
    const std::string package = entry(zode::test::kDemoPanel).artifact;
    const auto undecodable =
        answer_as<ImageLoaded>(run_job(job::FetchImage{*app->signed_repository, package}, app->runner.services));
    ASSERT_FALSE(undecodable.result);
    const std::string bytes = zode::test::demo_package(zode::test::kDemoPanel);
    const auto decoded =
        media::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(undecodable.result.error(), decoded.error().short_text()) << "decode errors in short";
}

TEST_F(WindowRound, TheApplicationUpdateWithoutANewerReleaseAnswersShort) {
    run_jobs_here(*app);
    ASSERT_TRUE(app->signed_repository);
    spawn_app_update(*app);
    EXPECT_EQ(app->status, "Загружаю обновление приложения…");
    run_jobs_here(*app);
    EXPECT_EQ(app->message, "Новых выпусков приложения нет");
    EXPECT_FALSE(app->busy);
    EXPECT_FALSE(app->close_requested);
}

TEST(JobRunner, AJobWhoseThreadCannotStartAnswersItsFailure) {
    auto app = test::bare_app();
    std::atomic<int> repaints = 0;
    app->runner.repaint = platform::RepaintHandle([&] { ++repaints; });
    app->runner.start_thread = [](std::function<void()>) { return Status(fail("Ресурс временно недоступен")); };
    app->game_path_text = "/game";
    spawn_open_game(*app);
    spawn_stats_fetch(*app);  // nothing listed: records nothing
    app->image_pending.clear();
    app->signed_repository = test::repository_with({});
    app->image_wanted = {"icons/a.png"};
    spawn_image_fetch(*app, "icons/a.png");
    ASSERT_TRUE(app->busy);

    start_recorded_jobs(*app);
    EXPECT_TRUE(app->jobs.empty());
    dispatch_messages(*app);

    EXPECT_FALSE(app->busy);
    EXPECT_EQ(app->message, "Не удалось запустить фоновую задачу: Ресурс временно недоступен");
    EXPECT_TRUE(app->image_pending.empty());
    EXPECT_EQ(app->image_failed.at("icons/a.png"), "Не удалось запустить фоновую задачу: Ресурс временно недоступен");
    EXPECT_EQ(repaints, 2);
}

TEST(JobRunner, RunsTheJobOnItsOwnThreadAndAsksForARepaint) {
    auto app = test::bare_app();
    std::atomic<int> repaints = 0;
    app->runner.repaint = platform::RepaintHandle([&] { ++repaints; });
    const auto main_thread = std::this_thread::get_id();
    std::atomic<bool> elsewhere = false;
    app->runner.services.detect = [&] {
        elsewhere = std::this_thread::get_id() != main_thread;
        return std::vector<GameClient>{test::client(test::kVersion, "/detected")};
    };
    app->jobs.emplace_back(job::DetectClients{});
    start_recorded_jobs(*app);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::optional<GuiMessage> message;
    while (!(message = app->job_receiver.try_receive()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(message);
    EXPECT_EQ(std::get<ClientsDetected>(*message).clients.size(), 1u);
    EXPECT_TRUE(elsewhere);
    while (repaints == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(repaints, 1);
}

TEST(JobFailure, EveryJobAnswersWithItsOwnMessage) {
    const std::string text = "нет потока";
    const SignedRepository repo;
    struct Case {
        Job job;
        std::size_t message_index;
    };
    const Case cases[] = {
        {job::FetchStats{}, 0},      {job::SendVote{}, 0},     {job::RefreshCatalog{}, 1},
        {job::DetectClients{}, 2},   {job::PickFolder{}, 3},   {job::OpenGame{}, 4},
        {job::PreparePlan{}, 5},     {job::PrepareUpdatePlan{}, 5}, {job::PrepareNotifierPlan{}, 5},
        {job::ApplyPlan{}, 6},       {job::AutoUpdate{}, 6},   {job::SaveSettings{}, 7},
        {job::VerifyFiles{}, 8},     {job::StartAppUpdate{}, 9}, {job::FetchImage{repo, "a"}, 10},
        {job::FetchVideoIndex{repo, Video{.artifact = "v.mp4"}}, 11},
    };
    for (const auto& c : cases) {
        const GuiMessage answer = job_failure(c.job, text);
        EXPECT_EQ(answer.index(), c.message_index) << c.job.index();
    }
    EXPECT_TRUE(std::get<ApplyFinished>(job_failure(job::AutoUpdate{}, text)).automatic);
    EXPECT_FALSE(std::get<ApplyFinished>(job_failure(job::ApplyPlan{}, text)).automatic);
    EXPECT_EQ(std::get<VideoIndexLoaded>(job_failure(job::FetchVideoIndex{repo, Video{.artifact = "v.mp4"}}, text)).name,
              "v.mp4");
}

TEST(PickFolderJob, WithoutAPickerIsAnError) {
    const auto answer = answer_as<FolderPicked>(run_job(job::PickFolder{}, quiet_services()));
    ASSERT_FALSE(answer.result);
    EXPECT_EQ(answer.result.error(), "Выбор папки недоступен");

    JobServices services = quiet_services();
    std::optional<fs::path> asked;
    services.pick_folder = [&](const std::optional<fs::path>& initial) {
        asked = initial;
        return Result<std::vector<fs::path>>(std::vector<fs::path>{});
    };
    const auto cancelled = answer_as<FolderPicked>(run_job(job::PickFolder{"/games/open"}, services));
    EXPECT_EQ(cancelled.result, std::vector<fs::path>{});
    EXPECT_EQ(asked, fs::path("/games/open"));
}

}  // namespace
}  // namespace zode::gui
