#include "gui/model/app.hpp"

#include <algorithm>

#include "zode_assets.hpp"

#include "gui/model/spawners.hpp"
#include "platform/files.hpp"

namespace zode::gui {

namespace fs = std::filesystem;

namespace {

std::string_view sample_catalog_text() {
    return {reinterpret_cast<const char*>(zode_asset_sample_catalog), zode_asset_sample_catalog_size};
}

// The installed copy preview mode shows: one version behind the sample
// release, with data of two categories to offer for removal.
Installed preview_record(const ModRelease& release) {
    constexpr std::string_view installed = "0.10.2";
    const std::string game = "1.45.0.0";
    const std::string folder = fmt::format("mods/configs/marivento/{}", release.id.substr(release.id.find('.') + 1));
    Installed record;
    record.version = std::string(installed);
    record.game_version = game;
    record.file = fmt::format("mods/{}/{}_{}.mtmod", game, release.id, installed);
    record.sha256 = release.sha256;
    record.owned_data = std::vector<std::string>{folder + "/collections", folder + "/settings.json"};
    record.data_groups = std::vector<DataGroup>{{"playlists", {folder + "/collections"}},
                                                {"settings", {folder + "/settings.json"}}};
    return record;
}

Status start_preview(ManagerApp& app) {
    app.status = "Предпросмотр интерфейса • файлы игры не изменяются";
    if (app.catalog_view.mods.size() < 2 || app.catalog_view.mods[1].version != "0.10.3")
        return fail("embedded sample catalog: the preview mod is missing");
    const ModRelease& release = app.catalog_view.mods[1];
    app.install_state.installed[release.id] = preview_record(release);
    app.selected_mod = release.id;
    return {};
}

}  // namespace

bool same_folder(const fs::path& a, const fs::path& b) {
    auto ca = platform::canonical_path(a);
    auto cb = platform::canonical_path(b);
    return ca && cb && *ca == *cb;
}

void mark_view_changed(ManagerApp& app) { ++app.view_revision; }

Result<std::unique_ptr<ManagerApp>> create_app(LaunchOptions options, AppEnvironment environment) {
    auto app = std::make_unique<ManagerApp>();
    auto channel = JobChannel::make();
    app->job_sender = channel.sender;
    app->job_receiver = std::move(channel.receiver);
    app->options = std::move(options);
    const LaunchOptions& opts = app->options;

    const fs::path secondary = opts.data_dir / "preferences.json";
    fs::path primary = secondary;
    if (opts.shared_preferences && !opts.preview && environment.profile_preferences)
        primary = *environment.profile_preferences;
    app->preferences = load_preferences(primary, secondary);
    app->preferences_path = primary;
    Preferences& prefs = app->preferences;
    prefs.include_test = false;  // the window never offers test releases
    if (opts.theme) prefs.theme = *opts.theme;
    if (opts.game_dir) {
        if (!prefs.game || !same_folder(*prefs.game, *opts.game_dir)) prefs.lesta_confirmed = false;
        prefs.game = *opts.game_dir;
    }

    if (opts.preview) {
        auto sample = parse_catalog(sample_catalog_text());
        if (!sample) return fail("embedded sample catalog", std::move(sample).error());
        app->catalog_view = std::move(*sample);
    }
    if (prefs.game) app->game_path_text = display_path(*prefs.game);
    app->status = "Готов к работе";

    app->textures = std::move(environment.textures);
    app->runner = JobRunner{std::move(environment.services), app->job_sender, std::move(environment.repaint),
                            std::move(environment.start_thread)};

    if (opts.preview) {
        ZODE_TRY(start_preview(*app));
    } else {
        app->catalog_checking = true;
        app->status = "Проверяю каталог и обновление приложения…";
        app->jobs.emplace_back(job::RefreshCatalog{opts.repository_url, opts.trusted_root, opts.data_dir,
                                                   allows_local_repository(opts.repository_url)});
        app->jobs.emplace_back(job::DetectClients{});
        // A file that names no folder ("game": "") opens nothing.
        if (!app->game_path_text.empty()) spawn_open_game_at(*app, *prefs.game);
    }
    mark_view_changed(*app);
    return app;
}

void start_recorded_jobs(ManagerApp& app) {
    auto jobs = std::move(app.jobs);
    app.jobs.clear();
    for (auto& job : jobs) app.runner.start(std::move(job));
}

void save_preferences(ManagerApp& app) {
    if (app.options.preview) return;
    Preferences& prefs = app.preferences;
    if (app.game_client) {
        const GameClient& client = *app.game_client;
        if (!client.lesta_confirmed && !prefs.lesta_confirmed)
            std::erase_if(prefs.confirmed_games,
                          [&](const fs::path& entry) { return !is_other_game_folder(entry, client.root); });
        else
            remember_confirmed_game(prefs, client.root);
    }
    mark_view_changed(app);
    auto written = write_preferences(app.preferences_path, prefs);
    if (!written) app.message = fmt::format("Не удалось сохранить настройки: {}", written.error().short_text());
}

void select_mod(ManagerApp& app, const std::string& id) {
    if (id == app.selected_mod) return;
    stop_video(app);
    app.selected_mod = id;
    app.detail_tab = 0;
    app.media_index = 0;
    app.viewer_open = false;
    app.image_failed.clear();
}

void stop_video(ManagerApp& app) {
    if (app.status == "Воспроизведение видео" || app.status == "Загружаю видео…") app.status = "Готов к работе";
    app.pending_video.reset();
    app.video_player.reset();
    app.playing_video.reset();
    if (app.video_texture && app.textures) app.textures->release(*app.video_texture);
    app.video_texture.reset();
    app.video_texture_size = {};
    app.video_status = PlayerStatus{};
    app.video_refused.reset();
    app.seek_drag.reset();
    app.viewer_open = false;
    app.viewer_zoom = ViewerZoom{};
}

}  // namespace zode::gui
