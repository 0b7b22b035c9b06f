#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "gui/dialog_parts.hpp"
#include "gui/model/dialogs_model.hpp"
#include "gui/screens.hpp"
#include "gui_layout/colour.hpp"
#include "gui_layout/elements.hpp"
#include "gui_layout/layout.hpp"
#include "gui_layout/widgets.hpp"
#include "platform/fonts.hpp"

namespace zode::gui {
namespace {

using namespace gui_layout;

void show_message_text(ManagerApp& app, const MessageView& view, const Palette& p) {
    // Placed like a muted label, in the body text style.
    wrapped_text(view.first_line, 14, p.text, 0, TextAlign::Centre);
    register_element(fmt::format("message/text/{}", view.first_line), ImGui::GetItemRectMin(),
                     ImGui::GetItemRectMax(), false);
    if (!view.details_button) return;
    add_space(6);
    const Response r = styled_button(
        {app.message_details_open ? "Скрыть подробности" : "Показать подробности", ButtonKind::Secondary, true},
        ImGui::GetContentRegionAvail().x, 38);
    register_alias("message/details", r);
    if (r.clicked) app.message_details_open = !app.message_details_open;
    if (!app.message_details_open) return;
    platform::FontScope mono(11.5f, platform::FontFamily::Monospace);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(p.text));
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(app.message->data(), app.message->data() + app.message->size());
    register_element("message/full-text", ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), false);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

}  // namespace

bool show_message_dialog(ManagerApp& app, FrameContext&, const MessageView& view) {
    if (!app.message) return false;
    const Palette& p = gui_layout::current_palette();

    const float window_height = ImGui::GetMainViewport()->Size.y;
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, to_imvec4(mix(p.panel, p.border, 0.2f)));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, to_imvec4(mix(p.border, Colour{125, 163, 183, 255}, 0.5f)));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, to_imvec4(Colour{100, 130, 146, 204}));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, to_imvec4(Colour{125, 163, 183, 255}));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 8);
    begin_auto_height_child("message-body", std::clamp(window_height - 220, 80.0f, 380.0f));
    show_message_text(app, view, p);
    end_auto_height_child();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);

    const StyledButton buttons[] = {{"Понятно", ButtonKind::Primary, true}};
    constexpr std::string_view ids[] = {"message/ok"};
    return gui_layout::button_row(buttons, ids).has_value();
}

}  // namespace zode::gui
