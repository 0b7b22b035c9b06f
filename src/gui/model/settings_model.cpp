#include "gui/model/settings_model.hpp"

#include <fmt/format.h>

#include "gui/model/spawners.hpp"
#include "install_lifecycle/service_mod.hpp"

namespace zode::gui {

std::string_view theme_label(std::string_view preference) {
    if (preference == "dark") return "Тёмная тема";
    if (preference == "light") return "Светлая тема";
    return "Как в системе";
}

bool choose_theme(ManagerApp& app, std::string_view value) {
    if (app.preferences.theme == value) return false;
    app.preferences.theme = std::string(value);
    mark_view_changed(app);
    save_preferences(app);
    return true;
}

std::string detected_client_label(const GameClient& client) {
    return fmt::format("{} · {} — {}", client.test_client ? "Общий тест" : "Мир танков", client.version,
                       display_path(client.root));
}

bool folder_buttons_enabled(const ManagerApp& app) { return !app.busy && !app.options.preview; }

bool verify_files_enabled(const ManagerApp& app) {
    return app.game_client && !app.busy && !app.options.preview;
}

bool save_settings_enabled(const ManagerApp& app) { return verify_files_enabled(app); }

bool notifier_button_shown(const ManagerApp& app) {
    return app.game_client && notifier_needs_update(*app.game_client, app.catalog_view, app.install_state);
}

bool notifier_button_enabled(const ManagerApp& app) {
    return !app.busy && app.signed_repository && app.selection.to_install.empty() && app.selection.to_remove.empty();
}

void save_update_settings(ManagerApp& app) {
    if (!save_settings_enabled(app)) return;
    save_preferences(app);
    spawn_save_settings(app, app.install_state);
}

std::string_view app_version_line(const ManagerApp& app) {
    if (app.catalog_checking) return "Проверяю доступную версию…";
    if (!app.signed_repository) return "Доступную версию пока не удалось проверить.";
    return "Обновлений приложения нет.";
}

}  // namespace zode::gui
