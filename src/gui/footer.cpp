#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gui/model/catalog_view.hpp"
#include "gui/model/spawners.hpp"
#include "gui/screens.hpp"
#include "gui_layout/colour.hpp"
#include "gui_layout/elements.hpp"
#include "gui_layout/layout.hpp"
#include "gui_layout/theme.hpp"
#include "gui_layout/widgets.hpp"
#include "install_lifecycle/service_mod.hpp"
#include "platform/fonts.hpp"

namespace zode::gui {

namespace {

using gui_layout::Colour;
using gui_layout::to_imu32;

constexpr float kNarrowWidth = 760;

// What the footer reads of the updates in one frame; the lists stay in the
// model's cache.
struct UpdateSummary {
    const std::vector<ModRelease>& mods;  // installed mods with an update in the catalog
    const UpdateReadiness& readiness;     // of the open folder
    bool app_release = false;             // a newer application release exists
    bool game_updated = false;            // the open folder has pending or other-version mods
    [[nodiscard]] bool pending() const { return !mods.empty() || app_release || game_updated; }
};

UpdateSummary update_summary(ManagerApp& app) {
    const UpdatesCache& cached = current_updates(app);
    UpdateSummary s{cached.mods, cached.readiness};
    s.app_release = newer_app_release(app).has_value();
    s.game_updated = app.game_client && (!app.install_state.pending.empty() || s.readiness.outdated_count > 0);
    return s;
}

std::string update_label(const ManagerApp& app, const UpdateSummary& s) {
    if (s.game_updated) return fmt::format("Игра обновилась до {}", app.game_client->version);
    if (!s.mods.empty()) return fmt::format("Обновления модов: {}", s.mods.size());
    if (s.app_release) return "Доступно обновление TRV Zode";
    return {};
}

// The update plan when it can be made right here; otherwise the dialog of
// available updates explains what waits.
void on_update_click(ManagerApp& app, const UpdateSummary& s) {
    const bool mods_to_update =
        !s.mods.empty() || (s.game_updated && (s.readiness.outdated_count > 0 || !s.readiness.ready.empty()));
    if (mods_to_update && !s.app_release && !app.options.preview && app.signed_repository) {
        spawn_update_plan(app);
    } else {
        app.updates_dialog_open = true;
    }
}

// One line from `at`, cut with "…" to fit `width`; registered under
// "footer-text" as drawn, for tests and tools.
void single_line(ImDrawList* draw, std::string_view text, float size, ImVec2 at, float width, Colour colour) {
    ImFont* font = platform::ui_font(size);
    const auto lines = gui_layout::wrap_text_lines(text, font, size, std::max(width, 1.0f), 1);
    if (lines.empty()) return;
    const std::string& line = lines.front();
    draw->AddText(font, size, at, to_imu32(colour), line.c_str());
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, line.c_str());
    gui_layout::ElementScope scope("footer-text");
    gui_layout::register_element(line, at, ImVec2(at.x + extent.x, at.y + extent.y));
}

void on_apply_click(ManagerApp& app) {
    if (!app.game_client) {
        stop_video(app);
        app.screen = Screen::Settings;
        app.message = "Сначала выберите папку игры";
        return;
    }
    if (app.busy) return;
    spawn_prepare_plan(app);
}

}  // namespace

float footer_height(ManagerApp& app, float window_width) {
    return window_width < kNarrowWidth && update_summary(app).pending() ? 108.0f : 76.0f;
}

void show_footer(ManagerApp& app, FrameContext& frame) {
    const gui_layout::Palette& palette = gui_layout::current_palette();
    const UpdateSummary updates = update_summary(app);
    const bool narrow = frame.input.width < kNarrowWidth;
    const bool pending = updates.pending();

    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 content_min = ImGui::GetWindowContentRegionMin();
    const ImVec2 content_max = ImGui::GetWindowContentRegionMax();
    const float L = pos.x + content_min.x, T = pos.y + content_min.y, R = pos.x + content_max.x;
    const float W = R - L, cx = (L + R) / 2;
    ImDrawList* draw = ImGui::GetWindowDrawList();

    const float half = std::min(W, updates.mods.empty() ? 320.0f : 240.0f) / 2;
    float limit = narrow || !pending ? R - 206 : cx - half;
    limit = std::max(L + 20, limit - 14);

    single_line(draw, app.status, 12.5f, ImVec2(L, T + 1), limit - L, palette.text);
    const auto& selection = app.selection;
    const std::string second =
        selection.to_install.empty() && selection.to_remove.empty()
            ? std::string("Выберите нужные моды")
            : fmt::format("К установке / обновлению: {}  ·  к удалению: {}", selection.to_install.size(),
                          selection.to_remove.size());
    single_line(draw, second, 10.5f, ImVec2(L, T + 24), limit - L, palette.muted);
    ImGui::SetCursorScreenPos(ImVec2(L, T));
    ImGui::InvisibleButton("footer-status", ImVec2(std::max(limit - L, 1.0f), 45));
    gui_layout::register_element("footer-status", ImVec2(L, T), ImVec2(limit, T + 45));
    gui_layout::item_tooltip(app.status);

    if (const std::string label = update_label(app, updates); pending && !label.empty()) {
        const float y = narrow ? T + 62 : T + 23;
        const ImVec2 min(cx - half, y - 19), max(cx + half, y + 19);
        gui_layout::register_element("installed-update-counter", min, max);
        gui_layout::ElementScope scope("installed-update-counter");
        ImGui::SetCursorScreenPos(min);
        const auto r = gui_layout::styled_button({label, gui_layout::ButtonKind::Secondary, !app.busy}, max.x - min.x, 38);
        gui_layout::item_tooltip("Проверить и применить обновления");
        if (r.clicked) on_update_click(app, updates);
    }

    if (app.busy) {
        ImGui::SetCursorScreenPos(ImVec2(R - 232, T + 12));
        gui_layout::spinner(20, palette.muted);
    }

    const bool selected = !selection.to_install.empty() || !selection.to_remove.empty();
    const bool enabled = selected && !app.busy && !app.options.preview &&
                         (app.signed_repository.has_value() || selection.to_install.empty());
    const auto apply = gui_layout::paint_chip("Применить изменения", ImVec2(R - 206, T + 2), ImVec2(R, T + 44),
                                              palette.accent, Colour{31, 28, 22, 255}, palette.accent, enabled);
    if (apply.clicked) on_apply_click(app);
}

}  // namespace zode::gui
