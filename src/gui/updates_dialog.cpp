#include <fmt/format.h>
#include <imgui.h>

#include "gui/dialog_parts.hpp"
#include "gui/model/catalog_view.hpp"
#include "gui/model/dialogs_model.hpp"
#include "gui/model/spawners.hpp"
#include "gui/screens.hpp"
#include "gui_layout/layout.hpp"
#include "gui_layout/widgets.hpp"
#include "install_lifecycle/service_mod.hpp"

namespace zode::gui {
namespace {

using namespace gui_layout;

// A Primary 250 × 44 button centred on a row of its own.
Response centred_action(std::string_view label, bool enabled) {
    constexpr float kWidth = 250;
    const float available = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (available - kWidth) / 2));
    return styled_button({std::string(label), ButtonKind::Primary, enabled}, std::min(kWidth, available), 44);
}

}  // namespace

bool show_updates_dialog(ManagerApp& app, FrameContext&) {
    const Palette& p = gui_layout::current_palette();
    const std::size_t ready = update_ready_ids(app).size();
    std::uint64_t outdated = 0;
    std::size_t waiting = 0;
    if (app.game_client) {
        const auto readiness = split_installed_by_game_version(*app.game_client, app.catalog_view, app.install_state);
        outdated = readiness.outdated_count;
        waiting = readiness.waiting.size();
    }
    const bool game_updated = outdated > 0;
    const bool can_start = !app.busy && app.signed_repository && !app.options.preview;

    if (ready > 0 || game_updated || waiting > 0) {
        card_frame("Моды", ready > 0 ? fmt::format("Готовы к обновлению: {}", ready) : "Ожидают проверки автора",
                   p.info);
        if (app.game_client) muted_label_owned(fmt::format("Версия игры {}", app.game_client->version));
        if (game_updated) muted_label("Старые пакеты заменим в той же операции. Ваши настройки сохранятся.");
        if (waiting > 0)
            muted_label_owned(fmt::format("Ожидают проверки: {}. Они останутся в вашем наборе.", waiting));
        if (ready > 0 || game_updated) {
            const Response r = centred_action(ready > 0 ? "Обновить моды…" : "Подготовить моды…", can_start);
            register_alias("updates/mods", r);
            if (r.clicked) spawn_update_plan(app);  // closes the dialog when it starts
        }
    }

    bool close = false;
    if (const auto release = newer_app_release(app)) {
        add_space(8);
        card_frame("TRV Zode", fmt::format("Версия {}", release->version), p.info);
        const Response r = centred_action("Обновить приложение…", can_start);
        register_alias("updates/app", r);
        if (r.clicked && can_start) {
            close = true;
            spawn_app_update(app);
        }
    }

    const StyledButton buttons[] = {{"Закрыть", ButtonKind::Secondary, !app.busy}};
    constexpr std::string_view ids[] = {"dialog/close"};
    if (gui_layout::button_row(buttons, ids) && !app.busy) close = true;
    return close;
}

}  // namespace zode::gui
