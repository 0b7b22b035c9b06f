#include "gui/dialog_parts.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "gui_layout/elements.hpp"
#include "gui_layout/layout.hpp"

namespace zode::gui {

using namespace gui_layout;

void register_alias(std::string_view id, const Response& response) {
    register_element(id, response.min, response.max, response.enabled);
}

void begin_width(const char* id, float width) {
    ImGui::BeginTable(id, 1, ImGuiTableFlags_NoPadOuterX | ImGuiTableFlags_NoPadInnerX, ImVec2(width, 0));
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, width);
    ImGui::TableNextColumn();
}

void end_width() { ImGui::EndTable(); }

Framed begin_framed(const char* id, float outer_width, float margin, Colour fill, Colour stroke, float radius) {
    Framed f{ImGui::GetCursorScreenPos(), ImGui::GetID(id), margin};
    const float height = ImGui::GetStateStorage()->GetFloat(f.key, 2 * margin);
    const ImVec2 max(f.start.x + outer_width, f.start.y + height);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(f.start, max, to_imu32(fill), radius);
    if (stroke.a != 0)
        draw->AddRect(ImVec2(f.start.x + 0.5f, f.start.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), to_imu32(stroke),
                      radius, 0, 1);
    ImGui::SetCursorScreenPos(ImVec2(f.start.x + margin, f.start.y + margin));
    ImGui::BeginGroup();
    return f;
}

void end_framed(const Framed& f) {
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + f.margin;
    ImGui::GetStateStorage()->SetFloat(f.key, bottom - f.start.y);
    ImGui::SetCursorScreenPos(ImVec2(f.start.x, bottom));
    ImGui::Dummy(ImVec2(0, 0));
}

}  // namespace zode::gui
