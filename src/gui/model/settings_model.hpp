#pragma once

// The settings screen's decisions that need no drawing: the theme list, which
// buttons are enabled, the labels of detected clients, the settings save.

#include <array>
#include <string>
#include <string_view>

#include "game/client.hpp"
#include "gui/model/app.hpp"

namespace zode::gui {

struct ThemeChoice {
    std::string_view value;
    std::string_view label;
};
inline constexpr std::array<ThemeChoice, 3> kThemeChoices{{
    {"system", "Как в системе"},
    {"light", "Светлая тема"},
    {"dark", "Тёмная тема"},
}};

// The closed list's face: "dark" and "light" byte for byte, anything else
// follows the system.
std::string_view theme_label(std::string_view preference);
// Saves the preferences only when the value changes; true when it did.
bool choose_theme(ManagerApp& app, std::string_view value);

// "{kind} · {version} — {folder}".
std::string detected_client_label(const GameClient& client);

// "Выбрать папку…" and "Применить путь".
bool folder_buttons_enabled(const ManagerApp& app);
bool verify_files_enabled(const ManagerApp& app);
bool save_settings_enabled(const ManagerApp& app);
// A folder is open and the notifier service mod is missing or due.
bool notifier_button_shown(const ManagerApp& app);
// Not busy, a repository, nothing selected.
bool notifier_button_enabled(const ManagerApp& app);

// "Сохранить настройки": the preferences, then the folder's settings job
// with the window's edited state.
void save_update_settings(ManagerApp& app);

// The about card's line when no newer release is known.
std::string_view app_version_line(const ManagerApp& app);

}  // namespace zode::gui
