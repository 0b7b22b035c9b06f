#pragma once

// State a widget keeps for one ImGui context across frames, told when each
// frame ends (ImGui::EndFrame) and dropped with the context.

#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <memory>

namespace zode::gui_layout::detail {

// T has `void frame_ended()`.
template <class T>
T& per_context() {
    static std::map<ImGuiContext*, std::unique_ptr<T>> states;
    ImGuiContext* context = ImGui::GetCurrentContext();
    auto found = states.find(context);
    if (found != states.end()) return *found->second;
    T& state = *states.emplace(context, std::make_unique<T>()).first->second;
    ImGuiContextHook ended;
    ended.Type = ImGuiContextHookType_EndFramePost;
    ended.Callback = [](ImGuiContext* ctx, ImGuiContextHook*) {
        if (auto it = states.find(ctx); it != states.end()) it->second->frame_ended();
    };
    ImGui::AddContextHook(context, &ended);
    ImGuiContextHook shutdown;
    shutdown.Type = ImGuiContextHookType_Shutdown;
    shutdown.Callback = [](ImGuiContext* ctx, ImGuiContextHook*) { states.erase(ctx); };
    ImGui::AddContextHook(context, &shutdown);
    return state;
}

}  // namespace zode::gui_layout::detail
