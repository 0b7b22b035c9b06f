/*
 * Derives the plan, update and message dialogs' texts and layout figures from a Plan and the app
 * state, and closes those dialogs. plan_shape reduces the steps to two flags that the title,
 * confirm button, reserved height and notes all branch on. plan_rows turns each step into a title,
 * status and tone and attaches data groups from plan.removals by id. message_view cuts an error
 * message down to a bounded first line, and the close calls refuse while an action is busy unless
 * that action itself asks.
 */
#include "gui/model/dialogs_model.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/mod_id.hpp"
#include "gui/model/catalog_view.hpp"
#include "install_lifecycle/service_mod.hpp"

namespace zode::gui {

PlanShape plan_shape(const Plan& plan) {
    PlanShape shape;
    for (const auto& step : plan.steps) {
        // Purge counts as removal; DropOutdated sets neither flag.
        if (std::holds_alternative<PlanStep::Install>(step.kind)) shape.has_install = true;
        if (std::holds_alternative<PlanStep::Remove>(step.kind) || std::holds_alternative<PlanStep::Purge>(step.kind))
            shape.has_removal = true;
    }
    return shape;
}

std::string plan_dialog_title(const PlanShape& shape, bool updating_mode) {
    // Updating mode wins over the shape; a mixed or empty plan gets the generic title.
    if (updating_mode) return "Обновление модов";
    if (shape.has_install && !shape.has_removal) return "Установка и обновление";
    if (shape.has_removal && !shape.has_install) return "Удаление модов";
    return "Применить изменения";
}

ConfirmButton plan_confirm_button(const PlanShape& shape, bool updating_mode,
                                  const std::map<std::string, std::set<std::string>>& choices) {
    // Any chosen data category wins over everything else; the flag is set only for this label and
    // the pure-removal one.
    if (chosen_category_count(choices) > 0) return {"Удалить моды и данные", true};
    if (updating_mode && shape.has_install) return {"Обновить моды", false};
    if (shape.has_removal && !shape.has_install) return {"Удалить моды", true};
    if (updating_mode) return {"Убрать устаревшие пакеты", false};
    return {"Применить", false};
}

std::size_t chosen_category_count(const std::map<std::string, std::set<std::string>>& choices) {
    std::size_t n = 0;
    // Sums across mods: {a: {x, y}, b: {z}} gives 3.
    for (const auto& [id, set] : choices) n += set.size();
    return n;
}

bool removal_toggle_shown(const Plan& plan) {
    // Shown only when some removal has a non-empty list of data groups.
    return std::ranges::any_of(plan.removals,
                               [](const RemovalEntry& e) { return e.data_groups && !e.data_groups->empty(); });
}

std::string removal_toggle_label(const std::map<std::string, std::set<std::string>>& choices, bool open) {
    if (const auto n = chosen_category_count(choices); n > 0)
        return fmt::format("Настройки удаления · выбрано категорий: {}", n);
    return open ? "Скрыть настройки удаления" : "Настройки удаления данных…";
}

// Rounded up: 0 gives 0, 2048 gives 2, 2049 gives 3.
std::uint64_t download_kib(std::uint64_t bytes) { return bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0); }

float plan_rows_reserve(const PlanShape& shape, bool updating_mode, bool toggle_shown) {
    // Updating 340, with removals 300, otherwise 270, plus 50 for the toggle, e.g. a removal plan
    // with the toggle reserves 350.
    const float base = updating_mode ? 340.0f : shape.has_removal ? 300.0f : 270.0f;
    return base + (toggle_shown ? 50.0f : 0.0f);
}

namespace {

constexpr std::string_view kServiceTitle = "Проверка обновлений TRV Zode";

// The first entry with the id, found by a linear scan.
const RemovalEntry* removal_of(const Plan& plan, std::string_view id) {
    for (const auto& entry : plan.removals)
        if (entry.id == id) return &entry;
    return nullptr;
}

}  // namespace

std::vector<PlanRow> plan_rows(const ManagerApp& app, const Plan& plan) {
    std::vector<PlanRow> rows;
    for (const auto& step : plan.steps) {
        const std::string& id = step_id(step);
        const auto* install = as_install(step);
        PlanRow row;
        row.id = id;
        // Service steps get a fixed title, installs their release's name, other steps the name
        // lookup from the catalog view.
        row.title = is_service_id(id) ? std::string(kServiceTitle)
                    : install         ? install->release.name
                                      : find_catalog_entry(app, id);
        if (install) {
            // Pending counts as known, so reinstalling a pending mod reads as an update.
            const bool known = app.install_state.installed.contains(id) || app.install_state.pending.contains(id);
            row.status = fmt::format("{} · {}", known ? "Обновление" : "Установка", install->release.version);
            row.tone = RowTone::Info;
        } else if (std::holds_alternative<PlanStep::DropOutdated>(step.kind)) {
            row.status = "Ожидает проверки";
            row.tone = RowTone::Muted;
        } else {
            row.status = "Будет удалён";
            row.tone = RowTone::Danger;
        }
        // Groups come from a removal entry with the same id whatever the step kind, and only when
        // that entry has data groups.
        if (const auto* entry = removal_of(plan, id); entry && entry->data_groups) row.groups = *entry->data_groups;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<std::string> service_card_value(const ManagerApp& app, const Plan& plan) {
    const ModRelease* service = nullptr;
    bool user_install = false;
    for (const auto& step : plan.steps) {
        const auto* install = as_install(step);
        if (!install) continue;
        // If several service installs appear, the last one is shown.
        if (is_service_id(install->release.id))
            service = &install->release;
        else
            user_install = true;
    }
    if (!service) return std::nullopt;
    // Already installed reads as an update; otherwise it is installed along with user mods when
    // the plan has any, or on its own.
    if (app.install_state.installed.contains(service->id)) return fmt::format("Обновление · {}", service->version);
    if (user_install) return "Установится вместе с модами";
    return fmt::format("Установка · {}", service->version);
}

std::vector<std::string> plan_notes(const ManagerApp& app, const PlanShape& shape) {
    std::vector<std::string> notes;
    if (app.updating_mode) {
        // Without a game client the version in this note is empty.
        notes.push_back(fmt::format("Для версии игры {}", app.game_client ? app.game_client->version : ""));
        notes.emplace_back("Устаревшие пакеты уберём автоматически. Настройки и плейлисты сохранятся.");
        if (app.game_client) {
            // The count of waiting mods is computed afresh here; without a client the note is
            // omitted.
            const auto readiness = split_installed_by_game_version(*app.game_client, app.catalog_view, app.install_state);
            if (!readiness.waiting.empty())
                notes.push_back(fmt::format("Ожидают проверки автором: {}. Они останутся в вашем наборе.",
                                            readiness.waiting.size()));
        }
    } else if (shape.has_removal) {
        notes.emplace_back("Настройки и личные данные сохранятся, если не выбрать их удаление.");
    }
    return notes;
}

std::string data_group_label(std::string_view id) {
    // Unknown category ids get a fallback label.
    return std::string(category_display_name(id).value_or("Прочие данные"));
}

std::set<std::string> update_ready_ids(const ManagerApp& app) {
    std::set<std::string> ids;
    // Empty without a game client; otherwise ready mods plus every mod with a catalog update.
    if (!app.game_client) return ids;
    ids = split_installed_by_game_version(*app.game_client, app.catalog_view, app.install_state).ready;
    for (const auto& release : mods_with_updates(app)) ids.insert(release.id);
    return ids;
}

MessageView message_view(std::string_view message) {
    MessageView view;
    constexpr std::string_view kRunning = "Сначала закройте игру:";
    // Both the length over 40 bytes and the prefix are required; such a message is replaced by a
    // fixed line and no details button.
    view.running = message.size() > 40 && message.starts_with(kRunning);
    view.title = view.running ? "Игра запущена" : "TRV Zode";
    if (view.running) {
        view.first_line = "Закройте «Мир танков» и повторите действие.";
        return view;
    }
    if (message.empty()) {
        view.first_line = "Не удалось выполнить действие.";
        return view;
    }
    const std::size_t feed = message.find('\n');
    // The first line ends at the first line feed, or is the whole message when there is none.
    std::string_view line = message.substr(0, feed);
    // Only a carriage return that ends the line before a line feed goes.
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // Cut after 220 code points, never inside a UTF-8 sequence.
    std::size_t points = 0;
    std::size_t cut = line.size();
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Continuation bytes (10xxxxxx) are not counted, so the cut lands on a lead byte; e.g. 230
        // two-byte letters are cut at byte 440, after 220 of them.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        if (points == kMessageLineLimit) {
            cut = i;
            break;
        }
        ++points;
    }
    view.first_line = std::string(line.substr(0, cut));
    if (cut < line.size()) view.first_line += "…";
    // Details are offered whenever the shown line differs from the message: further lines, a
    // dropped carriage return, or a cut.
    view.details_button = view.first_line != message;
    return view;
}

void close_plan_dialog(ManagerApp& app, bool own_action) {
    // own_action lets the running action close its dialog while busy; the plan and data choices go
    // with it, so reopening starts fresh.
    if (app.busy && !own_action) return;
    app.plan_dialog_open = false;
    app.pending_plan.reset();
    app.removal_choices.clear();
    app.removal_options_open = false;
}

void close_updates_dialog(ManagerApp& app, bool own_action) {
    if (app.busy && !own_action) return;
    app.updates_dialog_open = false;
}

void close_message_dialog(ManagerApp& app) {
    // Closes regardless of the busy state.
    app.message.reset();
    app.message_details_open = false;
}

}  // namespace zode::gui
