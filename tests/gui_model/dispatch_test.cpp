#include <gtest/gtest.h>

#include "gui/model/catalog_view.hpp"
#include "gui/model/dispatch.hpp"
#include "support/file_rules.hpp"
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

template <class T>
std::unexpected<std::string> error(T text) {
    return std::unexpected(std::string(text));
}

TEST(DispatchMessages, AppliesEveryWaitingMessageInOrder) {
    auto app = test::bare_app();
    app->busy = true;
    app->job_sender.send(PlanReady{error("первая")});
    app->job_sender.send(SettingsSaved{error("вторая")});
    dispatch_messages(*app);
    EXPECT_EQ(app->message, "вторая");
    EXPECT_FALSE(app->busy);
    EXPECT_FALSE(app->job_receiver.try_receive());
}

TEST(JobChannel, SendingAfterTheWindowClosedFails) {
    auto channel = JobChannel::make();
    EXPECT_TRUE(channel.sender.send(ClientsDetected{}));
    { JobReceiver gone = std::move(channel.receiver); }
    EXPECT_FALSE(channel.sender.send(ClientsDetected{}));
}

TEST(StatsLoaded, MergesOnSuccessKeepsOnError) {
    auto app = test::bare_app();
    app->stats_by_mod = {{kRadio, Stats{.downloads = 1}}, {kSkin, Stats{.downloads = 2}}};
    app->stats_loading = true;
    app->stats_error = "старая";
    apply_message(*app, StatsLoaded{StatsMap{{kRadio, Stats{.downloads = 5}}}});
    EXPECT_EQ(app->stats_by_mod, (StatsMap{{kRadio, Stats{.downloads = 5}}, {kSkin, Stats{.downloads = 2}}}));
    EXPECT_FALSE(app->stats_error);
    EXPECT_FALSE(app->stats_loading);

    app->stats_loading = true;
    apply_message(*app, StatsLoaded{error("сеть")});
    EXPECT_EQ(app->stats_error, "сеть");
    EXPECT_EQ(app->stats_by_mod.size(), 2u);
    EXPECT_FALSE(app->stats_loading);
}

TEST(CatalogLoaded, ErrorKeepsTheOldRepository) {
    auto app = test::bare_app();
    app->signed_repository = test::repository_with({release(kRadio)});
    app->catalog_view = app->signed_repository->catalog;
    app->catalog_checking = true;
    apply_message(*app, CatalogLoaded{error("нет сети")});
    EXPECT_EQ(app->status, "Каталог недоступен: нет сети");
    EXPECT_EQ(app->catalog_view.mods.size(), 1u);
    EXPECT_TRUE(app->signed_repository);
    EXPECT_FALSE(app->catalog_checking);
    EXPECT_TRUE(app->jobs.empty());
}

TEST(CatalogLoaded, TwoInARowTheSecondReplacesTheFirstForTheOpenVersion) {
    auto app = test::bare_app();
    app->game_client = test::client();
    app->catalog_checking = true;
    apply_message(*app, CatalogLoaded{test::repository_with({release(kRadio)})});
    EXPECT_EQ(app->selected_mod, kRadio);
    EXPECT_EQ(app->status, "Каталог проверен • пакеты доступны");
    EXPECT_EQ(count_jobs<job::FetchStats>(*app), 1u);

    app->stats_loading = false;
    apply_message(*app, CatalogLoaded{test::repository_with(
                            {release(kRadio, "1.0.0", {kOtherVersion}), release(kRadio, "1.1.0", {kVersion}),
                             release(kSkin)})});
    ASSERT_EQ(app->catalog_view.mods.size(), 2u);
    EXPECT_EQ(app->catalog_view.mods[0].version, "1.1.0") << "the release for the open game version";
    EXPECT_EQ(app->signed_repository->catalog.mods.size(), 3u);
    EXPECT_EQ(app->selected_mod, kRadio);
    EXPECT_FALSE(app->catalog_checking);
}

TEST(ClientsDetected, OneClientOpensWhenNoFolderIsNamed) {
    struct Case {
        const char* what;
        std::string path_text;
        std::size_t clients;
        bool opens;
        bool busy = false;
    };
    const Case cases[] = {
        {"one client, empty field", "", 1, true},
        {"two clients", "", 2, false},
        {"a folder is already named", "/elsewhere", 1, false},
        {"one client while a job runs: named, not opened", "", 1, false, true},
    };
    for (const auto& c : cases) {
        auto app = test::bare_app();
        app->game_path_text = c.path_text;
        app->busy = c.busy;
        std::vector<GameClient> clients;
        for (std::size_t i = 0; i < c.clients; ++i)
            clients.push_back(test::client(kVersion, fs::path(u8"/games/Мир танков ")));
        apply_message(*app, ClientsDetected{clients});
        EXPECT_EQ(app->detected_clients.size(), c.clients) << c.what;
        const auto* open = last_job<job::OpenGame>(*app);
        EXPECT_EQ(open != nullptr, c.opens) << c.what;
        if (c.path_text.empty() && c.clients == 1) {
            EXPECT_EQ(app->game_path_text, "/games/Мир танков ") << c.what;
        }
        if (open) {
            // The job gets the root itself, trailing blank included.
            EXPECT_EQ(open->path, fs::path(u8"/games/Мир танков ")) << c.what;
        }
        EXPECT_EQ(app->busy, c.opens || c.busy) << c.what;
    }
}

TEST(FolderPicked, ErrorEmptyOrAPath) {
    auto app = test::bare_app();
    app->busy = true;
    apply_message(*app, FolderPicked{error("портал недоступен")});
    EXPECT_EQ(app->message, "портал недоступен");
    EXPECT_FALSE(app->busy);

    app->message.reset();
    app->busy = true;
    app->game_path_text = "/old";
    apply_message(*app, FolderPicked{std::vector<fs::path>{}});
    EXPECT_FALSE(app->busy) << "cancelled: only busy changes";
    EXPECT_EQ(app->game_path_text, "/old");
    EXPECT_TRUE(app->jobs.empty());

    for (const fs::path& picked : {fs::path("/games/with\nline"), fs::path("/games/\xff\xfe"), fs::path("/games/x ")}) {
        app->busy = true;
        app->jobs.clear();
        apply_message(*app, FolderPicked{std::vector<fs::path>{picked, "/second"}});
        const auto* open = last_job<job::OpenGame>(*app);
        ASSERT_TRUE(open);
        EXPECT_EQ(open->path, picked) << "the picked path itself, never its display text";
        EXPECT_TRUE(app->busy);
    }
}

// A game world on disk: two client folders and a preferences file.
class GameOpenedTest : public testing::Test {
protected:
    GameOpenedTest() {
        fs::create_directories(dir / "game");
        fs::create_directories(dir / "other");
        app->preferences_path = dir / "data" / "preferences.json";
        app->signed_repository = test::repository_with({release(kRadio, "2.0.0"), release(kSkin)});
        rebuild_catalog_view(*app);
    }

    GameClient client_at(const char* folder, const std::string& version = kVersion) {
        return test::client(version, test::canonical(dir / folder));
    }

    void open(const GameClient& client, State state = default_state()) {
        app->busy = true;
        apply_message(*app, GameOpened{OpenedGame{client, std::move(state)}});
    }

    zode::test::TempDir dir;
    std::unique_ptr<ManagerApp> app = test::bare_app();
};

TEST_F(GameOpenedTest, SuccessTakesTheFolderAndItsState) {
    State state = default_state();
    state.installed[kRadio] = record_of(release(kRadio));
    state.installed["marivento.local"] = record_of(release("marivento.local"));
    open(client_at("game"), state);

    EXPECT_FALSE(app->busy);
    EXPECT_EQ(app->game_client, client_at("game"));
    EXPECT_EQ(app->install_state, state);
    EXPECT_EQ(app->status, "Клиент найден · локальных пакетов: 2");
    EXPECT_EQ(app->game_path_text, display_path(client_at("game").root));
    EXPECT_EQ(app->preferences.game, client_at("game").root);
    EXPECT_EQ(app->preferences.known_games, std::vector<fs::path>{client_at("game").root});
    EXPECT_EQ(app->local_only_ids, std::set<std::string>{"marivento.local"});
    EXPECT_EQ(count_jobs<job::FetchStats>(*app), 1u);
    EXPECT_TRUE(fs::exists(app->preferences_path)) << "the preferences were saved";
    EXPECT_FALSE(app->message);
}

TEST_F(GameOpenedTest, SameFolderKeepsTheChoiceANewVersionClearsIt) {
    // Without a catalog the automatic update decides nothing, so the flags show what the opening did.
    app->signed_repository.reset();
    open(client_at("game"));
    app->stats_loading = true;

    auto mark = [&] {
        app->selection.to_install = {kSkin};
        app->auto_update_done = app->notifier_checked = true;
    };
    mark();
    open(client_at("game"));
    EXPECT_EQ(app->selection.to_install, std::set<std::string>{kSkin});
    EXPECT_TRUE(app->auto_update_done && app->notifier_checked);

    open(client_at("game", kOtherVersion));
    EXPECT_TRUE(app->selection.to_install.empty());
    EXPECT_FALSE(app->auto_update_done || app->notifier_checked);

    mark();
    open(client_at("other", kOtherVersion));
    EXPECT_TRUE(app->selection.to_install.empty()) << "another folder";
    EXPECT_FALSE(app->auto_update_done || app->notifier_checked);
}

TEST_F(GameOpenedTest, PublisherConfirmationFollowsTheConfirmedFolders) {
    struct Case {
        const char* what;
        std::vector<const char*> confirmed;
        bool confirmed_before;
        const char* remembered;
        bool expected;
    };
    const Case cases[] = {
        {"the folder is among the confirmed ones", {"other", "game"}, false, nullptr, true},
        {"confirmed before and it is the remembered folder", {}, true, "game", true},
        {"confirmed before, but another folder was remembered", {}, true, "other", false},
        {"nothing confirmed", {"other"}, false, "game", false},
    };
    for (const auto& c : cases) {
        app->game_client.reset();
        app->preferences.confirmed_games.clear();
        for (const char* folder : c.confirmed) app->preferences.confirmed_games.push_back(dir / folder);
        app->preferences.lesta_confirmed = c.confirmed_before;
        app->preferences.game.reset();
        if (c.remembered) app->preferences.game = dir / c.remembered;
        GameClient unmarked = client_at("game");
        unmarked.lesta_confirmed = false;
        open(unmarked);
        EXPECT_EQ(app->preferences.lesta_confirmed, c.expected) << c.what;
    }
}

TEST_F(GameOpenedTest, UnreadablePackagesAreNamedOnePerLine) {
    State state = default_state();
    state.unreadable_packages = {"first.mtmod", "second.mtmod"};
    open(client_at("game"), state);
    EXPECT_EQ(app->message,
              "Не удалось прочитать описание пакетов:\nfirst.mtmod\nsecond.mtmod\nФайлы оставлены без изменений.");
}

TEST_F(GameOpenedTest, ErrorClosesTheFolderAndItsCards) {
    State state = default_state();
    state.installed["marivento.local"] = record_of(release("marivento.local"));
    open(client_at("game", kOtherVersion), state);
    ASSERT_TRUE(app->local_only_ids.contains("marivento.local"));
    app->selection.to_install = {kSkin};

    app->busy = true;
    apply_message(*app, GameOpened{error("Папка игры не найдена")});

    EXPECT_FALSE(app->busy);
    EXPECT_FALSE(app->game_client);
    EXPECT_EQ(app->install_state, default_state());
    EXPECT_EQ(app->status, "Не удалось проверить папку игры");
    EXPECT_EQ(app->message, "Папка игры не найдена");
    EXPECT_TRUE(app->selection.to_install.empty());
    // The view is the catalog's again, for no game version and without the closed folder's cards.
    EXPECT_TRUE(app->local_only_ids.empty());
    EXPECT_EQ(app->catalog_view, visible_releases(app->signed_repository->catalog, std::nullopt, false));
}

TEST(PlanReady, ErrorEmptyOrAPlan) {
    auto app = test::bare_app();
    app->busy = true;
    apply_message(*app, PlanReady{error("конфликт")});
    EXPECT_EQ(app->message, "конфликт");
    EXPECT_FALSE(app->busy || app->plan_dialog_open);

    app->busy = true;
    apply_message(*app, PlanReady{Plan{}});
    EXPECT_EQ(app->status, "Выбранные моды уже установлены и исправны");
    EXPECT_FALSE(app->pending_plan || app->plan_dialog_open);

    Plan plan;
    plan.steps.push_back(PlanStep{PlanStep::Remove{kRadio}});
    app->removal_choices[kRadio] = {"cache"};
    app->removal_options_open = true;
    app->updating_mode = true;
    app->busy = true;
    apply_message(*app, PlanReady{plan});
    EXPECT_EQ(app->pending_plan, plan);
    EXPECT_TRUE(app->plan_dialog_open);
    EXPECT_TRUE(app->removal_choices.empty());
    EXPECT_FALSE(app->removal_options_open);
    EXPECT_TRUE(app->updating_mode) << "left as the spawner set it";
    EXPECT_FALSE(app->busy);
}

TEST(ApplyFinished, SuccessAndBothKindsOfFailure) {
    struct Case {
        const char* what;
        JobResult<State> result;
        bool automatic;
        std::string status;
        std::optional<std::string> message;
    };
    State applied = default_state();
    applied.installed[kRadio] = record_of(release(kRadio));
    const Case cases[] = {
        {"applied", applied, false, "Изменения применены", std::nullopt},
        {"applied automatically", applied, true, "Изменения применены", std::nullopt},
        {"automatic failure: status only", error("сеть"), true, "Автообновление отложено: сеть", std::nullopt},
        {"failure: status and dialog", error("сеть"), false, "Операция остановлена", "сеть"},
    };
    for (const auto& c : cases) {
        auto app = test::bare_app();
        app->game_client = test::client();
        app->signed_repository = test::repository_with({release(kRadio), release(kSkin)});
        app->busy = true;
        app->selection.to_install = {kRadio};
        apply_message(*app, ApplyFinished{c.result, c.automatic});
        EXPECT_FALSE(app->busy) << c.what;
        EXPECT_EQ(app->status, c.status) << c.what;
        EXPECT_EQ(app->message, c.message) << c.what;
        if (c.result) {
            EXPECT_EQ(app->install_state, applied) << c.what;
            EXPECT_TRUE(app->selection.to_install.empty()) << c.what;
            EXPECT_EQ(app->catalog_view.mods.size(), 2u) << c.what;
            EXPECT_EQ(count_jobs<job::FetchStats>(*app), 1u) << c.what;
        } else {
            EXPECT_EQ(app->selection.to_install, std::set<std::string>{kRadio}) << c.what;
        }
    }
}

TEST(SettingsSaved, SuccessReplacesTheStateErrorShowsIt) {
    auto app = test::bare_app();
    State saved = default_state();
    saved.auto_update = true;
    app->busy = true;
    apply_message(*app, SettingsSaved{saved});
    EXPECT_EQ(app->install_state, saved);
    EXPECT_EQ(app->status, "Настройки сохранены");
    EXPECT_FALSE(app->busy);

    app->busy = true;
    apply_message(*app, SettingsSaved{error("Не удалось сохранить")});
    EXPECT_EQ(app->message, "Не удалось сохранить");
    EXPECT_EQ(app->install_state, saved);
    EXPECT_FALSE(app->busy);
}

TEST(FilesVerified, CountsTheLinesThatNeedAttention) {
    auto app = test::bare_app();
    app->busy = true;
    apply_message(*app, FilesVerified{std::vector<std::string>{"marivento.a: исправен", "marivento.b: изменён",
                                                                "marivento.c: отсутствует"}});
    EXPECT_EQ(app->status, "Проверено модов: 3 · требуют внимания: 2");
    EXPECT_EQ(app->message, "marivento.b: изменён\nmarivento.c: отсутствует");
    EXPECT_FALSE(app->busy);

    app->message.reset();
    apply_message(*app, FilesVerified{std::vector<std::string>{"marivento.a: исправен"}});
    EXPECT_EQ(app->status, "Проверено модов: 1 · требуют внимания: 0");
    EXPECT_FALSE(app->message);

    apply_message(*app, FilesVerified{error("Папка недоступна")});
    EXPECT_EQ(app->message, "Папка недоступна");
}

TEST(AppUpdateStarted, ClosesTheWindowOrShowsTheError) {
    auto app = test::bare_app();
    app->busy = true;
    apply_message(*app, AppUpdateStarted{"Хеш приложения не совпал"});
    EXPECT_EQ(app->message, "Хеш приложения не совпал");
    EXPECT_FALSE(app->close_requested || app->busy);

    app->busy = true;
    apply_message(*app, AppUpdateStarted{});
    EXPECT_TRUE(app->close_requested);
    EXPECT_FALSE(app->busy);
}

media::RgbaImage picture(std::uint32_t width, std::uint32_t height) {
    return {width, height, platform::PictureBytes(std::size_t(width) * height * 4, 0xff)};
}

TEST(ImageLoaded, OnlyWantedImagesBecomeTextures) {
    auto app = test::bare_app();
    auto& textures = static_cast<test::FakeTextures&>(*app->textures);
    textures.max_side = 100;
    ModRelease radio = release(kRadio);
    radio.icon = "icons/radio.png";
    app->catalog_view.mods = {radio};
    app->image_wanted = {"shots/1.png"};
    app->image_pending = {"icons/radio.png", "shots/1.png", "shots/old.png"};

    apply_message(*app, ImageLoaded{"shots/old.png", picture(1, 1)});
    EXPECT_FALSE(app->image_pending.contains("shots/old.png"));
    EXPECT_FALSE(app->image_textures.contains("shots/old.png")) << "another mod's screenshot is dropped";
    EXPECT_FALSE(app->image_failed.contains("shots/old.png"));

    apply_message(*app, ImageLoaded{"shots/1.png", error("Хеш не совпал")});
    EXPECT_EQ(app->image_failed.at("shots/1.png"), "Хеш не совпал");

    apply_message(*app, ImageLoaded{"shots/1.png", picture(101, 10)});
    EXPECT_EQ(app->image_failed.at("shots/1.png"),
              "Изображение превышает возможности видеоустройства (100 пикселей по стороне)");

    apply_message(*app, ImageLoaded{"shots/1.png", picture(100, 100)});
    EXPECT_FALSE(app->image_failed.contains("shots/1.png"));
    const TextureId first = app->image_textures.at("shots/1.png");
    EXPECT_EQ(textures.live.at(first), "shots/1.png");

    apply_message(*app, ImageLoaded{"icons/radio.png", picture(4, 4)});
    EXPECT_TRUE(app->image_textures.contains("icons/radio.png")) << "a card icon is wanted";

    apply_message(*app, ImageLoaded{"shots/1.png", picture(2, 2)});
    EXPECT_NE(app->image_textures.at("shots/1.png"), first);
    EXPECT_EQ(textures.released, std::vector<TextureId>{first}) << "the older texture of the name is released";
    EXPECT_TRUE(app->image_pending.empty());
}

TEST(VideoIndexLoaded, OnlyTheAnswerForThePendingVideoCounts) {
    auto app = test::bare_app();
    app->pending_video = "video/new.mp4";
    app->playing_video = "video/old.mp4";
    app->video_player = PlayerHandle{};
    app->video_preparing = true;
    app->status = "Загружаю видео…";

    apply_message(*app, VideoIndexLoaded{"video/stale.mp4", VideoSource{}});
    EXPECT_FALSE(app->video_preparing);
    EXPECT_EQ(app->pending_video, "video/new.mp4") << "a stale answer leaves the player alone";
    EXPECT_EQ(app->playing_video, "video/old.mp4");
    EXPECT_EQ(app->status, "Загружаю видео…");

    app->video_status.position = 12;
    apply_message(*app, VideoIndexLoaded{"video/new.mp4", VideoSource{}});
    EXPECT_FALSE(app->pending_video);
    EXPECT_EQ(app->playing_video, "video/new.mp4");
    EXPECT_TRUE(app->video_player);
    EXPECT_EQ(app->video_status, PlayerStatus{});
    EXPECT_EQ(app->status, "Воспроизведение видео");

    app->pending_video = "video/broken.mp4";
    apply_message(*app, VideoIndexLoaded{"video/broken.mp4", error("Индекс не прошёл проверку")});
    EXPECT_EQ(app->status, "Не удалось загрузить видео");
    EXPECT_EQ(app->message, "Индекс не прошёл проверку");
    EXPECT_FALSE(app->pending_video);
}

}  // namespace
}  // namespace zode::gui
