#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "gui/dialog_parts.hpp"
#include "gui/model/dialogs_model.hpp"
#include "gui/model/spawners.hpp"
#include "gui/screens.hpp"
#include "gui_layout/colour.hpp"
#include "gui_layout/elements.hpp"
#include "gui_layout/layout.hpp"
#include "gui_layout/widgets.hpp"
#include "platform/fonts.hpp"

namespace zode::gui {
namespace {

using namespace gui_layout;

Colour tone_colour(const Palette& p, RowTone tone) {
    switch (tone) {
        case RowTone::Danger: return p.danger;
        case RowTone::Muted: return p.muted;
        case RowTone::Info: break;
    }
    return p.info;
}

// The row's card: title and status like card_frame, then the data check boxes.
void show_plan_row(ManagerApp& app, const PlanRow& row, const Palette& p) {
    constexpr float kMargin = 11;  // inner margin and stroke
    const WidgetColors& c = widget_colors();
    const float available = ImGui::GetContentRegionAvail().x;
    const float content_width = std::max(available - 22, 100.0f);
    ImGui::PushID(row.id.c_str());
    const Framed frame = begin_framed("row", content_width + 2 * kMargin, kMargin, mix(c.panel, c.border, 0.09f),
                                      scaled(c.border, 0.65f), 7);
    if (available < 430) {
        begin_width("header", content_width);
        wrapped_text(row.title, ImGui::GetFontSize(), c.text);  // the dialog's body text
        register_element(fmt::format("plan/title/{}", row.id), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), false);
        wrapped_text(row.status, kCardValueSize, tone_colour(p, row.tone));
        end_width();
    } else {
        ImFont* font = platform::ui_font(kCardValueSize);
        const float status_width =
            std::min(font->CalcTextSizeA(kCardValueSize, 10000, 0, row.status.c_str()).x + 1, content_width / 2);
        ImGui::BeginTable("header", 2, ImGuiTableFlags_NoPadOuterX, ImVec2(content_width, 0));
        ImGui::TableSetupColumn("title", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("status", ImGuiTableColumnFlags_WidthFixed, status_width);
        ImGui::TableNextColumn();
        wrapped_text(row.title, ImGui::GetFontSize(), c.text);  // the dialog's body text
        register_element(fmt::format("plan/title/{}", row.id), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), false);
        ImGui::TableNextColumn();
        wrapped_text(row.status, kCardValueSize, tone_colour(p, row.tone), 1, TextAlign::Right);
        ImGui::EndTable();
    }
    // The check boxes sit under the mod's id scope: two rows may offer the same group.
    if (app.removal_options_open && !row.groups.empty()) {
        auto& chosen = app.removal_choices[row.id];
        for (const DataGroup& group : row.groups) {
            bool ticked = chosen.contains(group.id);
            const Response r = check_box(data_group_label(group.id), ticked);
            register_alias(fmt::format("plan/check/{}/{}", row.id, group.id), r);
            if (r.clicked) {
                if (ticked)
                    chosen.insert(group.id);
                else
                    chosen.erase(group.id);
            }
        }
    }
    end_framed(frame);
    ImGui::PopID();
}

}  // namespace

bool show_plan_dialog(ManagerApp& app, FrameContext&) {
    if (!app.pending_plan) return false;
    const Palette& p = gui_layout::current_palette();
    const Plan& plan = *app.pending_plan;
    const PlanShape shape = plan_shape(plan);

    for (const std::string& note : plan_notes(app, shape)) {
        const Response r = muted_label(note);
        register_element(fmt::format("plan/note/{}", note), r.min, r.max, false);
    }

    const bool toggle = removal_toggle_shown(plan);
    if (toggle) {
        const Response r = styled_button(
            {removal_toggle_label(app.removal_choices, app.removal_options_open), ButtonKind::Secondary, true},
            ImGui::GetContentRegionAvail().x, 40);
        register_alias("plan/toggle", r);
        if (r.clicked) app.removal_options_open = !app.removal_options_open;
    }

    const float window_height = ImGui::GetMainViewport()->Size.y;
    const float max_height =
        std::clamp(window_height - plan_rows_reserve(shape, app.updating_mode, toggle), 120.0f, 520.0f);
    begin_auto_height_child("removal-options", max_height);
    for (const PlanRow& row : plan_rows(app, plan)) show_plan_row(app, row, p);
    if (const auto value = service_card_value(app, plan)) {
        add_space(4);
        card_frame("Проверка обновлений TRV Zode", *value, p.info);
    }
    end_auto_height_child();

    if (plan.download_bytes > 0) {
        add_space(6);
        muted_label_owned(fmt::format("Загрузка: {} КБ", download_kib(plan.download_bytes)));
    }

    // The button follows the ticks of this frame.
    const ConfirmButton confirm = plan_confirm_button(shape, app.updating_mode, app.removal_choices);
    const StyledButton buttons[] = {
        {confirm.text, confirm.danger ? ButtonKind::Danger : ButtonKind::Primary, !app.busy},
        {"Отмена", ButtonKind::Secondary, !app.busy},
    };
    constexpr std::string_view ids[] = {"plan/confirm", "plan/cancel"};
    const auto clicked = gui_layout::button_row(buttons, ids);
    if (app.busy || !clicked) return false;
    if (*clicked == 1) return true;
    confirm_pending_plan(app);  // refuses in preview; a refused choice becomes the message
    return false;
}

}  // namespace zode::gui
