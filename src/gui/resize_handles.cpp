#include <imgui.h>

#include <string>

#include "gui/screens.hpp"
#include "gui_layout/elements.hpp"
#include "platform/window_chrome.hpp"

namespace zode::gui {

namespace {

constexpr const char* kNames[] = {"resize-nw", "resize-n", "resize-ne", "resize-e",
                                  "resize-se", "resize-s", "resize-sw", "resize-w"};

platform::CursorWish cursor_of(platform::ResizeEdge edge) {
    switch (platform::resize_cursor_shape(edge)) {
        case platform::CursorShape::HorizontalResize: return platform::CursorWish::ResizeHorizontal;
        case platform::CursorShape::VerticalResize: return platform::CursorWish::ResizeVertical;
        case platform::CursorShape::DiagonalNwSe: return platform::CursorWish::ResizeNwse;
        case platform::CursorShape::DiagonalNeSw: return platform::CursorWish::ResizeNesw;
    }
    return platform::CursorWish::Toolkit;
}

}  // namespace

void show_resize_handles(ManagerApp&, FrameContext& frame) {
    if (frame.input.maximised || frame.input.fullscreen) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const platform::PointRect window{viewport->Pos.x, viewport->Pos.y, viewport->Pos.x + viewport->Size.x,
                                     viewport->Pos.y + viewport->Size.y};
    // Each area is a small window of its own above the panels, so that a press
    // on the window's edge never also reaches the title bar beneath it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    for (const platform::ResizeArea& area : platform::resize_areas(window)) {
        const float width = area.rect.x1 - area.rect.x0, height = area.rect.y1 - area.rect.y0;
        if (width <= 0 || height <= 0) continue;
        const char* name = kNames[static_cast<int>(area.edge)];
        ImGui::SetNextWindowPos(ImVec2(area.rect.x0, area.rect.y0));
        ImGui::SetNextWindowSize(ImVec2(width, height));
        ImGui::Begin(name, nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                         ImGuiWindowFlags_NoFocusOnAppearing);
        ImGui::InvisibleButton(name, ImVec2(width, height));
        gui_layout::register_element(name, ImVec2(area.rect.x0, area.rect.y0), ImVec2(area.rect.x1, area.rect.y1));
        if (ImGui::IsItemHovered() || ImGui::IsItemActive()) frame.output.cursor = cursor_of(area.edge);
        if (ImGui::IsItemActivated()) frame.output.begin_resize = area.edge;
        ImGui::End();
    }
    ImGui::PopStyleVar(3);
}

}  // namespace zode::gui
