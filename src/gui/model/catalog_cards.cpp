#include "gui/model/catalog_cards.hpp"

#include <fmt/format.h>

#include "core/version.hpp"
#include "gui/model/catalog_view.hpp"

namespace zode::gui {
namespace {

bool installed(const ManagerApp& app, const std::string& id) { return app.install_state.installed.contains(id); }
bool pending(const ManagerApp& app, const std::string& id) { return app.install_state.pending.contains(id); }

// The installed record, else the pending one (a pending mod has no installed record).
const Installed* present_record(const ManagerApp& app, const std::string& id) {
    if (auto it = app.install_state.installed.find(id); it != app.install_state.installed.end()) return &it->second;
    if (auto it = app.install_state.pending.find(id); it != app.install_state.pending.end()) return &it->second;
    return nullptr;
}

const std::string& shown_version(const ManagerApp& app, const ModRelease& release) {
    const auto it = app.install_state.installed.find(release.id);
    return it == app.install_state.installed.end() ? release.version : it->second.version;
}

}  // namespace

std::string card_version_line(const ManagerApp& app, const ModRelease& release) {
    return fmt::format("v{}{}", shown_version(app, release),
                       release.release_status == ReleaseStatus::Test ? " · Тест" : "");
}

CardBadge card_badge(const ManagerApp& app, const ModRelease& release) {
    const std::string& id = release.id;
    const bool is_installed = installed(app, id);
    const bool manual = app.install_state.manual_ids.contains(id);
    const bool is_release = release.release_status == ReleaseStatus::Release;
    if (app.selection.to_remove.contains(id)) return {"Будет удалён", CardTone::Danger};
    if (app.selection.to_install.contains(id))
        return {is_installed ? "Обновление выбрано" : "Будет установлен", CardTone::Accent};
    if (app.local_only_ids.contains(id)) {
        if (!is_release) return {"Установлен · тестовый выпуск", CardTone::Info};
        return {manual ? "Установлен вручную · локально" : "Установлен · локально", CardTone::Info};
    }
    if (!is_release && !app.preferences.include_test) return {"Тестовый канал выключен", CardTone::Muted};
    if (!can_update(app, release)) return {"Для другой версии игры", CardTone::Danger};
    if (is_outdated(app, release)) {
        if (version_greater(release.version, shown_version(app, release)))
            return {fmt::format("Обновление до {}", release.version), CardTone::Accent};
        const Installed* record = present_record(app, id);
        if (app.game_client && record && record->game_version != app.game_client->version)
            return {"Нужна переустановка", CardTone::Accent};
        return {fmt::format("Новая сборка v{}", release.version), CardTone::Accent};
    }
    if (manual) return {"Установлен вручную", CardTone::Info};
    if (!is_installed) return {"Не установлен", CardTone::Muted};
    return {"Установлен", CardTone::Info};
}

MarkLook mark_look(const ManagerApp& app, const ModRelease& release) {
    if (app.selection.to_remove.contains(release.id)) return MarkLook::Removal;
    if (app.selection.to_install.contains(release.id) || installed(app, release.id) || pending(app, release.id))
        return MarkLook::Chosen;
    return MarkLook::Empty;
}

bool mark_enabled(const ManagerApp& app, const ModRelease& release) {
    return !app.busy && (can_update(app, release) || installed(app, release.id) || pending(app, release.id));
}

std::string mark_hover_text(const ManagerApp& app, const ModRelease& release) {
    const bool marked = app.selection.to_remove.contains(release.id);
    const bool is_installed = installed(app, release.id);
    if (pending(app, release.id)) return "Убрать из сохранённого набора";
    if (can_update(app, release)) {
        if (marked) return "Отменить удаление";
        if (is_installed) return "Пометить для удаления";
        return "Выбрать для установки";
    }
    if (!is_installed) return "Нет версии для выбранного клиента игры";
    if (marked) return "Отменить удаление";
    return "Пометить для удаления";
}

const char* empty_list_text(const ManagerApp& app) {
    if (app.catalog_view.mods.empty()) {
        if (app.catalog_checking) return "Загружаю каталог…";
        if (!app.signed_repository) return "Не удалось загрузить каталог. Попробуйте открыть приложение позже.";
        return "Каталог подключён. Моды ещё не опубликованы.";
    }
    if (!trim_text(app.search_text).empty()) return "По вашему запросу ничего не найдено.";
    switch (app.list_filter) {
        case ListFilter::All: return "Моды не найдены.";
        case ListFilter::Installed: return "Установленных модов пока нет.";
        case ListFilter::Updates: return "Обновлений модов нет.";
        case ListFilter::NotInstalled: return "Все моды уже установлены.";
    }
    return "";
}

}  // namespace zode::gui
