#include "gui/frame.hpp"

#include <algorithm>
#include <imgui.h>

#include "gui/model/catalog_view.hpp"
#include "gui/model/dialogs_model.hpp"
#include "gui/model/dispatch.hpp"
#include "gui/model/spawners.hpp"
#include "gui/model/video.hpp"
#include "gui/screens.hpp"
#include "gui_layout/layout.hpp"
#include "gui_layout/modal.hpp"
#include "install_lifecycle/service_mod.hpp"
#include "media/image.hpp"
#include "platform/assets.hpp"
#include "platform/screenshot.hpp"

namespace zode::gui {

namespace {

bool escape_pressed() {
    const int key = ImGui::GetKeyIndex(ImGuiKey_Escape);
    return key >= 0 && ImGui::IsKeyPressed(key, false);
}

template <class... Kinds>
bool has_step(const Plan& plan) {
    return std::ranges::any_of(plan.steps, [](const PlanStep& step) {
        return (std::holds_alternative<Kinds>(step.kind) || ...);
    });
}

// Modal bodies.

void updates_dialog(ManagerApp& app, FrameContext& frame) {
    if (!app.updates_dialog_open) return;
    gui_layout::begin_modal({.id = "workshop-updates", .title = "Доступные обновления",
                             .width = gui_layout::modal_width(frame.input.width, 540), .close_enabled = !app.busy});
    const bool done = show_updates_dialog(app, frame);
    const auto response = gui_layout::end_modal();
    if (done || (response.asks_to_close && !app.busy)) app.updates_dialog_open = false;
}

void plan_dialog(ManagerApp& app, FrameContext& frame) {
    if (!app.plan_dialog_open) return;
    if (!app.pending_plan) {
        app.plan_dialog_open = false;
        return;
    }
    const std::string title = plan_dialog_title(app);
    gui_layout::begin_modal({.id = "workshop-install-confirm", .title = title,
                             .width = gui_layout::modal_width(frame.input.width, 640), .close_enabled = !app.busy});
    const bool cancelled = show_plan_dialog(app, frame);
    const auto response = gui_layout::end_modal();
    if (cancelled || (response.asks_to_close && !app.busy)) {
        app.plan_dialog_open = false;
        app.pending_plan.reset();
        app.removal_choices.clear();
        app.removal_options_open = false;
    }
}

void message_dialog(ManagerApp& app, FrameContext& frame) {
    if (!app.message) return;
    const MessageView view = message_view(*app.message);
    gui_layout::begin_modal(
        {.id = "workshop-message", .title = view.title, .width = gui_layout::modal_width(frame.input.width, 520)});
    const bool understood = show_message_dialog(app, frame, view);
    const auto response = gui_layout::end_modal();
    if (understood || response.asks_to_close) {
        app.message.reset();
        app.message_details_open = false;
    }
}

void screenshot_mode(ManagerApp& app, FrameContext& frame) {
    const auto& path = app.options.screenshot_path;
    if (!path) return;
    if (app.frame_count >= 5 && !app.screenshot_requested) {
        frame.output.screenshot = true;
        app.screenshot_requested = true;
    }
    if (frame.input.screenshot) {
        // The process entry prints the error on standard error.
        if (auto written = platform::write_screenshot(*path, *frame.input.screenshot); !written)
            app.screenshot_error = written.error();
        frame.output.close = true;
    }
    frame.output.repaint = true;
}

class ModelTextures final : public TextureStore {
public:
    ModelTextures(platform::TextureStore& textures, int max_side) : textures_(textures), max_side_(max_side) {}

    TextureId create_rgba(std::string_view, std::uint32_t width, std::uint32_t height,
                          std::span<const std::uint8_t> pixels) override {
        return reinterpret_cast<TextureId>(textures_.create(width, height, pixels));
    }
    void update_rgba(TextureId id, std::uint32_t width, std::uint32_t height,
                     std::span<const std::uint8_t> pixels) override {
        textures_.update(reinterpret_cast<ImTextureID>(id), width, height, pixels);
    }
    void release(TextureId id) override { textures_.release(reinterpret_cast<ImTextureID>(id)); }
    std::uint32_t max_texture_side() const override { return static_cast<std::uint32_t>(std::max(0, max_side_)); }

private:
    platform::TextureStore& textures_;
    int max_side_;
};

}  // namespace

std::string plan_dialog_title(const ManagerApp& app) {
    if (app.updating_mode) return "Обновление модов";
    if (!app.pending_plan) return "Применить изменения";
    // Dropping outdated packages counts for neither.
    const bool install = has_step<PlanStep::Install>(*app.pending_plan);
    const bool remove = has_step<PlanStep::Remove, PlanStep::Purge>(*app.pending_plan);
    if (install && !remove) return "Установка и обновление";
    if (remove && !install) return "Удаление модов";
    return "Применить изменения";
}


platform::FrameOutput update(ManagerApp& app, const platform::FrameInput& input,
                             const gui_layout::SystemThemeSource& system_theme) {
    platform::FrameOutput output;
    FrameContext frame{input, output};
    const float width = input.width;
    const float height = input.height;

    dispatch_messages(app);
    start_recorded_jobs(app);

    // A dropped folder, version.xml or client executable; the open job decides.
    if (!app.busy && !app.options.preview && !input.dropped.empty() && !input.dropped.front().empty())
        spawn_open_game_at(app, input.dropped.front());

    take_video_picture(app);

    app.video_visible = false;
    ++app.frame_count;

    // The screens read the palette from the frame's context.
    frame.palette = gui_layout::apply_theme(app.preferences.theme, system_theme);
    const gui_layout::Palette& palette = frame.palette;

    const float footer = footer_height(app, width);
    gui_layout::begin_panel("title-bar", ImVec2(0, 0), ImVec2(width, kTitleBarHeight), palette.raised, ImVec2(0, 0));
    show_title_bar(app, frame);
    gui_layout::end_panel();
    gui_layout::begin_panel("actions", ImVec2(0, height - footer), ImVec2(width, height), palette.panel,
                            ImVec2(24, 15));
    show_footer(app, frame);
    gui_layout::end_panel();
    gui_layout::begin_panel("central", ImVec2(0, kTitleBarHeight), ImVec2(width, height - footer), palette.window,
                            ImVec2(20, 20));
    if (app.screen == Screen::Settings)
        show_settings(app, frame);
    else
        show_catalog_screen(app, frame);
    gui_layout::end_panel();

    // Escape belongs to the topmost thing: a dialog shown in this frame takes
    // it before the settings screen does.
    const bool dialog_shown = app.updates_dialog_open || app.plan_dialog_open || app.message.has_value();
    updates_dialog(app, frame);
    plan_dialog(app, frame);
    message_dialog(app, frame);

    const bool viewer_shown = app.viewer_open;
    if (app.viewer_open) show_viewer_frame(app, frame);
    if (!app.viewer_open && app.viewer_fullscreen) {
        output.fullscreen = false;
        app.viewer_fullscreen = false;
    }

    // A playing video nobody sees would keep decoding for nothing.
    if (app.video_player && !app.video_status.paused && !app.video_visible) request_video_pause(app, true);

    if (app.screen == Screen::Settings && !dialog_shown && !viewer_shown && escape_pressed())
        app.screen = Screen::Catalog;

    show_resize_handles(app, frame);
    screenshot_mode(app, frame);
    if (app.close_requested) output.close = true;
    // A job recorded while drawing (an icon or picture that came into view)
    // starts at the top of the next frame; that frame must come now, not with
    // the next input.
    if (!app.jobs.empty()) output.repaint = true;
    return output;
}

std::shared_ptr<TextureStore> model_textures(platform::TextureStore& textures, int max_texture_side) {
    return std::make_shared<ModelTextures>(textures, max_texture_side);
}

Status load_brand_texture(ManagerApp& app) {
    auto icon = media::decode_image(platform::embedded_icon_png());
    if (!icon) return fail("embedded icon: " + icon.error().short_text());
    if (!app.textures) return {};
    app.brand_texture = app.textures->create_rgba("brand", icon->width, icon->height, icon->rgba);
    app.brand_texture_size = {icon->width, icon->height};
    return {};
}

FrameApp::FrameApp(std::unique_ptr<ManagerApp> app, gui_layout::SystemThemeSource system_theme)
    : app_(std::move(app)), system_theme_(std::move(system_theme)) {}

platform::FrameOutput FrameApp::frame(const platform::FrameInput& input) {
    return update(*app_, input, system_theme_);
}

}  // namespace zode::gui
