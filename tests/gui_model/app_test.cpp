/*
 * Tests create_app, which builds a ManagerApp from LaunchOptions and an AppEnvironment. It checks
 * which preferences file is read and where saving goes, how launch options override remembered
 * preferences, which jobs are queued at start, and the sample catalog of preview mode. The app
 * queues work as job variants in app->jobs instead of running it, so the tests read that queue.
 * The free functions save_preferences, select_mod and stop_video are then tested on bare apps from
 * test::bare_app.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/json.hpp"
#include "core/path_text.hpp"
#include "gui/model/app.hpp"
#include "gui/model/dispatch.hpp"
#include "support/file_rules.hpp"
#include "support/model_fixture.hpp"
#include "support/temp_dir.hpp"

namespace zode::gui {
namespace {

namespace fs = std::filesystem;

using test::last_job;

// Each test gets a fresh temporary folder. The data folder and the profile's preferences file both
// lie inside it, and a fake texture store stands in for the real one.
class CreateApp : public testing::Test {
protected:
    CreateApp() {
        options.data_dir = dir / "data";
        options.repository_url = "https://mods.example/tuf/";
        options.trusted_root = "{}";
        environment.profile_preferences = dir / "profile" / "preferences.json";
        environment.textures = std::make_shared<test::FakeTextures>();
    }

    // An ASSERT here only leaves the helper, so a failed write shows up as a failure while the
    // caller goes on.
    void write_preferences_file(const fs::path& path, const std::string& theme) const {
        Preferences prefs;
        prefs.theme = theme;
        ASSERT_TRUE(zode::write_preferences(path, prefs));
    }

    // On failure it reports the error's full text and returns nullptr, so a table of cases can
    // report each failing row.
    std::unique_ptr<ManagerApp> create() {
        auto app = create_app(options, environment);
        EXPECT_TRUE(app) << app.error().full_text();
        return app ? std::move(*app) : nullptr;
    }

    zode::test::TempDir dir;
    LaunchOptions options;
    AppEnvironment environment;
};

TEST_F(CreateApp, WhichPreferencesFileIsRead) {
    struct Case {
        const char* what;
        bool shared;
        bool preview;
        bool profile_fails;
        bool profile_file;
        const char* theme;
        bool written_to_profile;
    };
    // The profile file is used only when preferences are shared, not in preview, and the profile
    // path resolves. If the profile file is merely missing, the data folder's file is read, but
    // later saves still go to the profile.
    const Case cases[] = {
        {"shared: the profile's file", true, false, false, true, "light", true},
        {"shared, profile file missing: the data folder's file is read", true, false, false, false, "dark", true},
        {"shared, no profile: the data folder's file", true, false, true, true, "dark", false},
        {"shared in preview: the data folder's file", true, true, false, true, "dark", false},
        {"not shared: the data folder's file", false, false, false, true, "dark", false},
    };
    for (const auto& c : cases) {
        // Removing the profile folder each round keeps the previous case's file from leaking into
        // the next.
        fs::remove_all(dir / "profile");
        // The data folder's file says "dark" and the profile's says "light", so the theme shows
        // which one was read.
        write_preferences_file(dir / "data" / "preferences.json", "dark");
        if (c.profile_file) write_preferences_file(dir / "profile" / "preferences.json", "light");
        options.shared_preferences = c.shared;
        options.preview = c.preview;
        environment.profile_preferences = c.profile_fails ? Result<fs::path>(fail("Не найден профиль пользователя"))
                                                          : Result<fs::path>(dir / "profile" / "preferences.json");
        auto app = create();
        ASSERT_TRUE(app) << c.what;
        EXPECT_EQ(app->preferences.theme, c.theme) << c.what;
        EXPECT_EQ(app->preferences_path,
                  c.written_to_profile ? dir / "profile" / "preferences.json" : dir / "data" / "preferences.json")
            << c.what;
    }
}

TEST_F(CreateApp, LaunchOptionsOverTheRememberedPreferences) {
    fs::create_directories(dir / "game");
    fs::create_directories(dir / "other");
    struct Case {
        const char* what;
        std::optional<fs::path> remembered;
        fs::path named;
        bool confirmed_after;
    };
    // The remembered confirmation survives only when the named folder resolves to the remembered
    // one. A spelling through "other/.." counts as the same folder, and a folder that does not
    // exist never does.
    const Case cases[] = {
        {"the same folder spelled otherwise stays confirmed", dir / "game", dir / "other" / ".." / "game", true},
        {"another folder is not confirmed", dir / "other", dir / "game", false},
        {"no remembered folder", std::nullopt, dir / "game", false},
        {"a named folder that does not resolve", dir / "game", dir / "missing", false},
    };
    for (const auto& c : cases) {
        Preferences prefs;
        prefs.game = c.remembered;
        // Both flags start true, so the results show what create_app cleared.
        prefs.lesta_confirmed = true;
        prefs.include_test = true;
        ASSERT_TRUE(zode::write_preferences(dir / "data" / "preferences.json", prefs));
        options.game_dir = c.named;
        options.theme = "light";
        auto app = create();
        EXPECT_EQ(app->preferences.lesta_confirmed, c.confirmed_after) << c.what;
        EXPECT_EQ(app->preferences.game, c.named) << c.what;
        EXPECT_EQ(app->preferences.theme, "light") << c.what;
        EXPECT_FALSE(app->preferences.include_test) << c.what << ": test releases are never offered";
        // Even a named folder that does not exist is queued for opening and shown as the game
        // path.
        const auto* open = last_job<job::OpenGame>(*app);
        ASSERT_TRUE(open) << c.what;
        EXPECT_EQ(open->path, c.named) << c.what;
        EXPECT_EQ(app->game_path_text, display_path(c.named)) << c.what;
    }
}

TEST_F(CreateApp, NormalStartRecordsTheFirstJobs) {
    for (const auto& [url, local] : std::vector<std::pair<std::string, bool>>{
             {"https://mods.example/tuf/", false}, {"file:", true}, {"file", false}, {"file:///repo", true}}) {
        options.repository_url = url;
        auto app = create();
        EXPECT_EQ(app->status, "Проверяю каталог и обновление приложения…");
        EXPECT_TRUE(app->catalog_checking);
        EXPECT_FALSE(app->busy) << "no folder remembered";
        // Exactly two jobs, in this order: the catalog refresh first, then the client detection.
        ASSERT_EQ(app->jobs.size(), 2u);
        const auto& refresh = std::get<job::RefreshCatalog>(app->jobs[0]);
        EXPECT_EQ(refresh.repository_url, url);
        EXPECT_EQ(refresh.allow_local, local) << url;
        EXPECT_EQ(refresh.data_dir, dir / "data");
        EXPECT_TRUE(std::holds_alternative<job::DetectClients>(app->jobs[1]));
        EXPECT_TRUE(app->catalog_view.mods.empty());
        // With no saved volume, both the player status and the remembered volume start at 0.65.
        EXPECT_EQ(app->video_status.volume, 0.65);
        EXPECT_EQ(app->saved_volume, 0.65);
        EXPECT_EQ(app->screen, Screen::Catalog);
    }
}

TEST_F(CreateApp, OnlyARememberedFolderIsOpenedAtStart) {
    fs::create_directories(dir / "game");
    struct Case {
        const char* what;
        std::optional<json::Ordered> game;  // the "game" value of preferences.json; none: no such key
        bool opens;
    };
    // An empty string and a JSON null both mean no folder, just like a missing key.
    const Case cases[] = {
        {"a remembered folder is opened", json::Ordered(path_to_utf8(dir / "game")), true},
        {"an empty path names no folder", json::Ordered(""), false},
        {"null remembers none", json::Ordered(nullptr), false},
        {"no entry remembers none", std::nullopt, false},
    };
    for (const Case& c : cases) {
        json::Ordered document = {{"theme", "dark"}};
        if (c.game) document["game"] = *c.game;
        zode::test::write_file(dir / "data" / "preferences.json", json::pretty(document));
        auto app = create();
        ASSERT_TRUE(app) << c.what;
        EXPECT_EQ(test::count_jobs<job::OpenGame>(*app), c.opens ? 1u : 0u) << c.what;
        // busy is set only when an OpenGame job was queued.
        EXPECT_EQ(app->busy, c.opens) << c.what;
        EXPECT_EQ(app->game_path_text, c.opens ? display_path(dir / "game") : "") << c.what;
        if (c.opens) {
            const auto* open = last_job<job::OpenGame>(*app);
            ASSERT_TRUE(open) << c.what;
            EXPECT_EQ(open->path, dir / "game") << c.what;
        }
        EXPECT_EQ(app->status, "Проверяю каталог и обновление приложения…") << c.what;
    }
}

TEST_F(CreateApp, PreviewShowsTheSampleCatalogWithOneUpdate) {
    options.preview = true;
    // A game folder given in preview is still not opened: no job is queued.
    options.game_dir = dir / "game";
    auto app = create();
    EXPECT_EQ(app->status, "Предпросмотр интерфейса • файлы игры не изменяются");
    EXPECT_TRUE(app->jobs.empty());
    EXPECT_FALSE(app->busy || app->catalog_checking);
    EXPECT_FALSE(app->signed_repository || app->game_client);

    EXPECT_EQ(app->catalog_view.schema, 3u);
    EXPECT_EQ(app->catalog_view.title, "Мастерская Вердалио");
    ASSERT_EQ(app->catalog_view.mods.size(), 2u);
    EXPECT_TRUE(app->catalog_view.launcher.empty());
    const ModRelease& updated = app->catalog_view.mods[1];
    EXPECT_EQ(updated.version, "0.10.3");
    EXPECT_EQ(updated.game_versions, std::vector<std::string>{"1.45.0.0"});
    EXPECT_EQ(app->selected_mod, updated.id);

    // The single record is at 0.10.2 while the catalog offers 0.10.3, which makes this mod the one
    // update.
    ASSERT_EQ(app->install_state.installed.size(), 1u);
    const Installed& record = app->install_state.installed.at(updated.id);
    EXPECT_EQ(record.version, "0.10.2");
    EXPECT_EQ(record.game_version, "1.45.0.0");
    EXPECT_EQ(record.file, fmt::format("mods/1.45.0.0/{}_0.10.2.mtmod", updated.id));
    ASSERT_TRUE(record.data_groups);
    ASSERT_EQ(record.data_groups->size(), 2u);
    EXPECT_EQ((*record.data_groups)[0].id, "playlists");
    EXPECT_EQ((*record.data_groups)[1].id, "settings");
    // The record holds only data the mod may own.
    ASSERT_TRUE(record.owned_data);
    // The data groups and the owned paths of the sample record must pass the same validators as
    // real data.
    EXPECT_TRUE(validate_data_groups(updated.id, *record.data_groups)) << "valid data groups";
    EXPECT_TRUE(validate_data_paths(updated.id, *record.owned_data));
}

// save_preferences keeps the current client's folder in confirmed_games only if the client or the
// user confirmed it. Other entries stay. Entries that name the same folder are stored in canonical
// form, so "other/../game" becomes game.
TEST(SavePreferences, ConfirmedFoldersAndFailures) {
    zode::test::TempDir dir;
    fs::create_directories(dir / "game");
    fs::create_directories(dir / "other");
    const fs::path game = test::canonical(dir / "game"), other = test::canonical(dir / "other");
    struct Case {
        const char* what;
        bool client_confirmed;
        bool preference_confirmed;
        std::vector<fs::path> after;
    };
    const Case cases[] = {
        {"nobody confirmed the folder: it leaves the list", false, false, {other}},
        {"the client carries the publisher's markers", true, false, {game, other}},
        {"the user confirmed it", false, true, {game, other}},
    };
    for (const auto& c : cases) {
        auto app = test::bare_app();
        app->preferences_path = dir / "data" / "preferences.json";
        app->game_client = test::client(test::kVersion, game);
        app->game_client->lesta_confirmed = c.client_confirmed;
        app->preferences.lesta_confirmed = c.preference_confirmed;
        app->preferences.confirmed_games = {dir / "other" / ".." / "game", other};
        save_preferences(*app);
        EXPECT_EQ(app->preferences.confirmed_games, c.after) << c.what;
        // Reading the file back must give exactly the preferences held in memory.
        EXPECT_EQ(read_preferences(app->preferences_path), app->preferences) << c.what;
        EXPECT_FALSE(app->message) << c.what;
    }

    auto preview = test::bare_app();
    preview->options.preview = true;
    preview->preferences_path = dir / "preview" / "preferences.json";
    save_preferences(*preview);
    EXPECT_FALSE(fs::exists(dir / "preview")) << "preview writes nothing";

    auto blocked = test::bare_app();
    // A directory where the file should be makes the write fail. The error reaches app->message
    // with a prefix, and the in-memory preferences are kept.
    fs::create_directories(dir / "blocked" / "preferences.json");
    blocked->preferences_path = dir / "blocked" / "preferences.json";
    blocked->preferences.theme = "light";
    save_preferences(*blocked);
    EXPECT_EQ(blocked->message, "Не удалось сохранить настройки: Ссылка вместо настроек");
    EXPECT_EQ(blocked->preferences.theme, "light");
}

TEST(SelectMod, AnotherModStopsTheVideoAndResetsTheDetail) {
    auto app = test::bare_app();
    auto& textures = static_cast<test::FakeTextures&>(*app->textures);
    app->selected_mod = "marivento.radio";
    app->video_player = PlayerHandle{};
    app->playing_video = "video/a.mp4";
    app->video_texture = textures.create_rgba("video-frame", 1, 1, {});
    app->status = "Воспроизведение видео";

    // Selecting the id that is already selected changes nothing, and the video keeps playing.
    select_mod(*app, "marivento.radio");
    EXPECT_TRUE(app->video_player) << "the same id keeps the playing video";

    app->detail_tab = 1;
    app->media_index = 3;
    app->viewer_open = true;
    app->viewer_zoom = ViewerZoom{false, 2.0};
    app->image_failed["shots/1.png"] = "сеть";
    app->video_status.position = 5;
    app->seek_drag = 3;
    // A different id stops the video, releases its texture and resets the tab, media index,
    // viewer, zoom and failed-image map.
    select_mod(*app, "marivento.skin");
    EXPECT_EQ(app->selected_mod, "marivento.skin");
    EXPECT_FALSE(app->video_player || app->playing_video || app->video_texture || app->seek_drag);
    EXPECT_TRUE(textures.live.empty()) << "the video picture is released";
    EXPECT_EQ(app->video_status, PlayerStatus{});
    // The video's own status is replaced by the ready status, while stop_video below leaves a
    // status that has nothing to do with the video.
    EXPECT_EQ(app->status, "Готов к работе");
    EXPECT_EQ(app->detail_tab, 0u);
    EXPECT_EQ(app->media_index, 0u);
    EXPECT_FALSE(app->viewer_open);
    EXPECT_EQ(app->viewer_zoom, ViewerZoom{});
    EXPECT_TRUE(app->image_failed.empty());
}

TEST(StopVideo, LeavesAnUnrelatedStatus) {
    auto app = test::bare_app();
    app->status = "Изменения применены";
    app->video_preparing = true;
    app->saved_volume = 0.3;
    // Neither the preparing flag nor the saved volume is touched by stop_video.
    stop_video(*app);
    EXPECT_EQ(app->status, "Изменения применены");
    EXPECT_TRUE(app->video_preparing);
    EXPECT_EQ(app->saved_volume, 0.3);
}

}  // namespace
}  // namespace zode::gui
