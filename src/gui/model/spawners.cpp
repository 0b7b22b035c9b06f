#include "gui/model/spawners.hpp"

#include <algorithm>

#include "core/path_text.hpp"
#include "gui/model/catalog_search.hpp"
#include "gui/model/catalog_view.hpp"
#include "core/mod_id.hpp"
#include "install_lifecycle/service_mod.hpp"

namespace zode::gui {

namespace fs = std::filesystem;

namespace {

bool selection_empty(const ManagerApp& app) {
    return app.selection.to_install.empty() && app.selection.to_remove.empty();
}

bool has_install_step(const Plan& plan) {
    return std::ranges::any_of(plan.steps, [](const PlanStep& step) { return as_install(step) != nullptr; });
}

bool any_other_game_version(const ManagerApp& app) {
    return std::ranges::any_of(app.install_state.installed, [&](const auto& entry) {
        return entry.second.game_version != app.game_client->version;
    });
}

void record_open_game(ManagerApp& app, fs::path path) {
    app.busy = true;
    app.jobs.emplace_back(job::OpenGame{std::move(path), app.preferences.lesta_confirmed, app.preferences.game});
}

}  // namespace

void spawn_open_game(ManagerApp& app) {
    if (app.busy || app.options.preview) return;
    record_open_game(app, path_from_utf8(trim_text(app.game_path_text)));
}

void spawn_open_game_at(ManagerApp& app, const fs::path& path) {
    // The field shows the choice even when no job may start now.
    app.game_path_text = display_path(path);
    if (app.busy || app.options.preview) return;
    record_open_game(app, path);
}

void spawn_pick_folder(ManagerApp& app) {
    if (app.busy || app.options.preview) return;
    app.busy = true;
    std::optional<fs::path> initial;
    if (app.game_client) initial = app.game_client->root;
    app.jobs.emplace_back(job::PickFolder{std::move(initial)});
}

void spawn_prepare_plan(ManagerApp& app) {
    if (!app.game_client || app.busy || app.options.preview) return;
    app.busy = true;
    app.updating_mode = false;
    app.jobs.emplace_back(job::PreparePlan{
        *app.game_client, app.catalog_view, ModSelection{app.selection.to_install, app.selection.to_remove, {}}});
}

void spawn_update_plan(ManagerApp& app) {
    if (!app.game_client || app.busy || app.options.preview) return;
    if (!selection_empty(app)) {
        app.message = "Сначала примените или отмените текущий выбор модов.";
        return;
    }
    app.busy = true;
    app.updating_mode = !app.install_state.pending.empty() || any_other_game_version(app);
    app.updates_dialog_open = false;
    app.jobs.emplace_back(job::PrepareUpdatePlan{*app.game_client, app.catalog_view});
}

void spawn_notifier_plan(ManagerApp& app) {
    if (!app.game_client || app.busy || app.options.preview || !selection_empty(app)) return;
    app.busy = true;
    app.updating_mode = false;
    app.jobs.emplace_back(job::PrepareNotifierPlan{*app.game_client, app.catalog_view});
}

void confirm_pending_plan(ManagerApp& app) {
    if (app.busy || app.options.preview || !app.game_client || !app.pending_plan) return;
    auto adjusted = check_removal_selection(*app.pending_plan, app.removal_choices);
    if (!adjusted) {
        app.message = adjusted.error().full_text();
        return;
    }
    app.busy = true;
    app.plan_dialog_open = false;
    app.status = has_install_step(*adjusted) ? "Загружаю и проверяю выбранные пакеты…" : "Удаляю выбранные моды…";
    app.jobs.emplace_back(job::ApplyPlan{*app.game_client, std::move(*adjusted), app.signed_repository,
                                         app.preferences.lesta_confirmed, app.options.source});
}

void spawn_save_settings(ManagerApp& app, const State& wanted) {
    if (!app.game_client || app.busy || app.options.preview) return;
    app.busy = true;
    app.jobs.emplace_back(job::SaveSettings{*app.game_client, wanted, app.preferences.lesta_confirmed});
}

void spawn_verify_files(ManagerApp& app) {
    if (!app.game_client || app.busy || app.options.preview) return;
    app.busy = true;
    app.jobs.emplace_back(job::VerifyFiles{*app.game_client});
}

void spawn_app_update(ManagerApp& app) {
    if (!app.signed_repository || app.busy) return;
    app.busy = true;
    stop_video(app);
    app.status = "Загружаю обновление приложения…";
    app.jobs.emplace_back(job::StartAppUpdate{*app.signed_repository, app.options.data_dir,
                                              app.options.repository_url, app.options.trusted_root});
}

void spawn_stats_fetch(ManagerApp& app) {
    if (app.options.preview || app.stats_loading) return;
    std::vector<std::string> ids;
    for (const auto& release : app.catalog_view.mods) {
        if (ids.size() == kMaxStatsIds) break;
        if (!is_service_id(release.id)) ids.push_back(release.id);
    }
    if (ids.empty()) return;
    app.stats_loading = true;
    app.jobs.emplace_back(job::FetchStats{std::move(ids)});
}

void spawn_send_vote(ManagerApp& app, const std::string& id, int value) {
    if (app.options.preview || app.stats_loading) return;
    app.stats_loading = true;
    app.jobs.emplace_back(job::SendVote{id, value});
}

void spawn_image_fetch(ManagerApp& app, const std::string& name) {
    if (app.image_textures.contains(name) || app.image_pending.contains(name) || app.image_failed.contains(name) ||
        app.image_pending.size() >= kMaxImagesPending || !app.signed_repository)
        return;
    app.image_pending.insert(name);
    app.jobs.emplace_back(job::FetchImage{*app.signed_repository, name});
}

void spawn_video_fetch(ManagerApp& app, const Video& video) {
    if (app.video_preparing || !app.signed_repository) return;
    stop_video(app);
    app.video_preparing = true;
    app.pending_video = video.artifact;
    app.status = "Загружаю видео…";
    app.jobs.emplace_back(job::FetchVideoIndex{*app.signed_repository, video, app.options.data_dir});
}

void start_auto_update(ManagerApp& app) {
    if (app.auto_update_done || app.busy || !app.signed_repository || !app.game_client) return;
    const GameClient& client = *app.game_client;
    const State& state = app.install_state;

    if (selection_empty(app) && !app.notifier_checked && notifier_needs_update(client, app.catalog_view, state) &&
        (!has_service_mod_installed(state) || has_manual_service_mod(state))) {
        app.notifier_checked = true;
        spawn_notifier_plan(app);
        return;
    }

    app.auto_update_done = true;
    if (!selection_empty(app) || !state.auto_update) return;
    if (!state.pending.empty() || any_other_game_version(app)) return;

    std::set<std::string> ids;
    for (const auto& release : app.catalog_view.mods) {
        if (is_service_id(release.id) || release.release_status != ReleaseStatus::Release) continue;
        if (state.installed.contains(release.id) && can_update(app, release) && is_outdated(app, release))
            ids.insert(release.id);
    }
    if (ids.empty() && !(has_service_mod_installed(state) && !has_manual_service_mod(state) &&
                         notifier_needs_update(client, app.catalog_view, state)))
        return;

    app.busy = true;
    app.status = "Обновляю установленные моды…";
    app.jobs.emplace_back(job::AutoUpdate{*app.signed_repository, client, app.catalog_view,
                                          app.preferences.lesta_confirmed, std::move(ids), app.options.source});
}

}  // namespace zode::gui
