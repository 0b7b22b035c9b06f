#include "gui/model/dispatch.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gui/model/catalog_view.hpp"
#include "gui/model/spawners.hpp"

namespace zode::gui {

namespace {

bool image_still_wanted(const ManagerApp& app, const std::string& name) {
    if (app.image_wanted.contains(name)) return true;
    return std::ranges::any_of(app.catalog_view.mods, [&](const ModRelease& m) { return m.icon == name; });
}

struct Apply {
    ManagerApp& app;

    void operator()(StatsLoaded&& m) const {
        app.stats_loading = false;
        if (!m.result) {
            app.stats_error = std::move(m.result).error();
            return;
        }
        for (auto& [id, stats] : *m.result) app.stats_by_mod.insert_or_assign(id, stats);
        app.stats_error.reset();
    }

    void operator()(CatalogLoaded&& m) const {
        app.catalog_checking = false;
        if (!m.result) {
            app.status = fmt::format("Каталог недоступен: {}", m.result.error());
            return;
        }
        std::optional<std::string_view> version;
        if (app.game_client) version = app.game_client->version;
        app.catalog_view = visible_releases(m.result->catalog, version, false);
        if (app.selected_mod.empty() && !app.catalog_view.mods.empty())
            app.selected_mod = app.catalog_view.mods.front().id;
        app.signed_repository = std::move(*m.result);
        rebuild_catalog_view(app);
        spawn_stats_fetch(app);
        app.status = "Каталог проверен • пакеты доступны";
        start_auto_update(app);
    }

    void operator()(ClientsDetected&& m) const {
        app.detected_clients = std::move(m.clients);
        if (app.game_path_text.empty() && app.detected_clients.size() == 1) {
            spawn_open_game_at(app, app.detected_clients.front().root);
        }
    }

    void operator()(FolderPicked&& m) const {
        app.busy = false;
        if (!m.result) {
            app.message = std::move(m.result).error();
            return;
        }
        if (!m.result->empty()) spawn_open_game_at(app, m.result->front());
    }

    void operator()(GameOpened&& m) const {
        app.busy = false;
        if (!m.result) {
            clear_selection(app);
            app.game_client.reset();
            app.status = "Не удалось проверить папку игры";
            app.install_state = default_state();
            app.message = std::move(m.result).error();
            // The closed folder's version and local cards must not stay listed.
            rebuild_catalog_view(app);
            return;
        }
        OpenedGame& opened = *m.result;
        const GameClient& client = opened.client;
        const bool changed = !app.game_client || app.game_client->root != client.root ||
                             app.game_client->version != client.version;

        auto& prefs = app.preferences;
        const bool confirmed_before = std::ranges::any_of(
            prefs.confirmed_games, [&](const std::filesystem::path& entry) { return same_folder(entry, client.root); });
        prefs.lesta_confirmed =
            confirmed_before || (prefs.lesta_confirmed && prefs.game && same_folder(*prefs.game, client.root));

        if (changed) {
            clear_selection(app);
            app.auto_update_done = false;
            app.notifier_checked = false;
        }
        prefs.game = client.root;
        remember_known_game(prefs, client.root);
        app.game_path_text = display_path(client.root);
        app.game_client = std::move(opened.client);
        app.install_state = std::move(opened.state);
        rebuild_catalog_view(app);
        spawn_stats_fetch(app);
        app.status = fmt::format("Клиент найден · локальных пакетов: {}", app.install_state.installed.size());
        if (!app.install_state.unreadable_packages.empty())
            app.message = fmt::format("Не удалось прочитать описание пакетов:\n{}\nФайлы оставлены без изменений.",
                                      fmt::join(app.install_state.unreadable_packages, "\n"));
        save_preferences(app);
        start_auto_update(app);
    }

    void operator()(PlanReady&& m) const {
        app.busy = false;
        if (!m.result) {
            app.message = std::move(m.result).error();
            return;
        }
        if (m.result->steps.empty()) {
            app.status = "Выбранные моды уже установлены и исправны";
            return;
        }
        app.pending_plan = std::move(*m.result);
        app.removal_choices.clear();
        app.removal_options_open = false;
        app.plan_dialog_open = true;
    }

    void operator()(ApplyFinished&& m) const {
        app.busy = false;
        if (!m.result) {
            if (m.automatic) {
                app.status = fmt::format("Автообновление отложено: {}", m.result.error());
            } else {
                app.status = "Операция остановлена";
                app.message = std::move(m.result).error();
            }
            return;
        }
        app.install_state = std::move(*m.result);
        clear_selection(app);
        rebuild_catalog_view(app);
        spawn_stats_fetch(app);
        app.status = "Изменения применены";
    }

    void operator()(SettingsSaved&& m) const {
        app.busy = false;
        if (!m.result) {
            app.message = std::move(m.result).error();
            return;
        }
        app.install_state = std::move(*m.result);
        mark_view_changed(app);
        app.status = "Настройки сохранены";
    }

    void operator()(FilesVerified&& m) const {
        app.busy = false;
        if (!m.result) {
            app.message = std::move(m.result).error();
            return;
        }
        const auto attention = lines_needing_attention(*m.result);
        app.status = fmt::format("Проверено модов: {} · требуют внимания: {}", m.result->size(), attention.size());
        if (!attention.empty()) app.message = fmt::format("{}", fmt::join(attention, "\n"));
    }

    void operator()(AppUpdateStarted&& m) const {
        app.busy = false;
        if (m.error) {
            app.message = std::move(*m.error);
            return;
        }
        app.close_requested = true;
    }

    void operator()(ImageLoaded&& m) const {
        app.image_pending.erase(m.name);
        if (!image_still_wanted(app, m.name)) return;
        if (!m.result) {
            app.image_failed.insert_or_assign(m.name, std::move(m.result).error());
            return;
        }
        const media::RgbaImage& picture = *m.result;
        const std::uint32_t side = app.textures ? app.textures->max_texture_side() : 0;
        if (!app.textures || picture.width > side || picture.height > side) {
            app.image_failed.insert_or_assign(
                m.name, fmt::format("Изображение превышает возможности видеоустройства ({} пикселей по стороне)", side));
            return;
        }
        app.image_failed.erase(m.name);
        const TextureId id = app.textures->create_rgba(m.name, picture.width, picture.height, picture.rgba);
        app.image_sizes[m.name] = TextureSize{picture.width, picture.height};
        auto [it, inserted] = app.image_textures.try_emplace(m.name, id);
        if (!inserted) {
            app.textures->release(it->second);
            it->second = id;
        }
    }

    void operator()(VideoIndexLoaded&& m) const {
        app.video_preparing = false;
        if (app.pending_video != m.name) return;  // stale: dropping it releases the source
        app.pending_video.reset();
        if (!m.result) {
            app.status = "Не удалось загрузить видео";
            app.message = std::move(m.result).error();
            return;
        }
        app.video_player = start_video_player(std::move(*m.result), app.runner.repaint);
        app.playing_video = m.name;
        app.video_status = PlayerStatus{};
        app.video_refused.reset();
        app.status = "Воспроизведение видео";
    }
};

}  // namespace

std::vector<std::string> lines_needing_attention(const std::vector<std::string>& report) {
    std::vector<std::string> out;
    for (const auto& line : report)
        if (!line.ends_with(": исправен")) out.push_back(line);
    return out;
}

void apply_message(ManagerApp& app, GuiMessage message) { std::visit(Apply{app}, std::move(message)); }

void dispatch_messages(ManagerApp& app) {
    while (auto message = app.job_receiver.try_receive()) apply_message(app, std::move(*message));
}

}  // namespace zode::gui
