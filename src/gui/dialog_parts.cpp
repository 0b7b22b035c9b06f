#include "gui/dialog_parts.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gui_layout/elements.hpp"
#include "gui_layout/layout.hpp"
#include "platform/fonts.hpp"

namespace zode::gui {

using namespace gui_layout;

const Palette& current_palette() { return dark_mode() ? kDarkPalette : kLightPalette; }

void register_alias(std::string_view id, const Response& response) {
    register_element(id, response.min, response.max, response.enabled);
}

std::optional<std::size_t> dialog_button_row(std::span<const StyledButton> buttons, std::span<const std::string_view> ids) {
    constexpr float kGap = 12, kHeight = 44, kMin = 150, kMax = 320;
    add_space(8);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float available = ImGui::GetContentRegionAvail().x;
    ImGui::ItemSize(ImVec2(available, 6));
    const float line_y = std::floor(pos.y + 3) + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, line_y), ImVec2(pos.x + available, line_y),
                                        ImGui::GetColorU32(ImGuiCol_Separator), 1);
    add_space(6);

    ImFont* font = platform::ui_font(kStyledButtonTextSize);
    std::vector<float> widths;
    float total = 0;
    for (const StyledButton& b : buttons) {
        const float text = font->CalcTextSizeA(kStyledButtonTextSize, 10000, 0, b.label.c_str()).x;
        widths.push_back(std::min(std::clamp(text + 48, kMin, kMax), available));
        total += widths.back();
    }
    if (!buttons.empty()) total += kGap * static_cast<float>(buttons.size() - 1);
    const bool one_row = total <= available;
    const float left = ImGui::GetCursorScreenPos().x;
    const float y = ImGui::GetCursorScreenPos().y;
    float x = left + std::floor(std::max(0.0f, (available - total) / 2));
    std::optional<std::size_t> clicked;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const float w = one_row ? widths[i] : std::min(available, kMax);
        ImGui::SetCursorScreenPos(one_row ? ImVec2(x, y)
                                          : ImVec2(left + std::floor(std::max(0.0f, (available - w) / 2)),
                                                   ImGui::GetCursorScreenPos().y));
        const Response r = styled_button(buttons[i], w, kHeight);
        if (i < ids.size()) register_alias(ids[i], r);
        if (r.clicked) clicked = i;
        x += w + kGap;
    }
    return clicked;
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
