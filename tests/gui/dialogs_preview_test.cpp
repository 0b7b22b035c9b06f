// Draws the settings screen and the dialogs from fixture states in a GL window
// under Xvfb and writes the pictures into the build folder (dialogs-*.png)
// for a person to look at; the test checks only that they were written.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>
#include <functional>

#include "gui/model/dialogs_model.hpp"
#include "gui/screens.hpp"
#include "gui_layout/colour.hpp"
#include "gui_layout/modal.hpp"
#include "gui_layout/theme.hpp"
#include "platform/window_shell.hpp"
#include "self_update/self_update.hpp"
#include "support/borrowed_window.hpp"
#include "support/preview_shots.hpp"
#include "support/xvfb.hpp"

namespace zode::gui {
namespace {

using platform::FrameInput;
using platform::FrameOutput;

ModRelease mod(const std::string& id, const std::string& name, const std::string& version) {
    ModRelease r;
    r.id = id;
    r.name = name;
    r.version = version;
    r.game_versions = {"1.36.0.0"};
    return r;
}

std::unique_ptr<ManagerApp> base_app() {
    auto app = std::make_unique<ManagerApp>();
    auto channel = JobChannel::make();
    app->job_sender = channel.sender;
    app->job_receiver = std::move(channel.receiver);
    app->game_client = GameClient{.root = "/games/World_of_Tanks", .version = "1.36.0.0", .lesta_confirmed = false};
    app->game_path_text = "/games/World_of_Tanks";
    app->detected_clients = {*app->game_client};
    app->signed_repository = SignedRepository{};
    return app;
}

struct DialogShot {
    const char* name;
    const char* theme;
    std::function<void(ManagerApp&)> setup;
    std::function<void(ManagerApp&, FrameContext&)> draw;
};

void draw_background(const gui_layout::Palette& p, ManagerApp& app, FrameContext& frame, bool settings) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 20));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, gui_layout::to_imvec4(p.window));
    ImGui::Begin("root", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    if (settings) show_settings(app, frame);
    ImGui::End();
}

void modal(const char* id, const std::string& title, float upper, const std::function<void()>& body) {
    gui_layout::begin_modal({.id = id, .title = title, .width = gui_layout::modal_width(ImGui::GetMainViewport()->Size.x, upper)});
    body();
    gui_layout::end_modal();
}

Plan install_with_notifier() {
    Plan plan;
    plan.steps = {PlanStep{PlanStep::Install{mod("marivento.quickpanel", "Быстрая панель", "0.10.2")}},
                  PlanStep{PlanStep::Install{mod("marivento.trv_updates", "Проверка обновлений", "1.4.0")}}};
    plan.download_bytes = 48'213;
    return plan;
}

Plan removal_with_data() {
    Plan plan;
    plan.steps = {PlanStep{PlanStep::Remove{"marivento.radio"}}, PlanStep{PlanStep::Remove{"marivento.skins"}}};
    plan.removals = {
        RemovalEntry{"marivento.radio", "Радио", "", std::vector<DataGroup>{{"playlists", {"a"}}, {"cache", {"b"}}, {"settings", {"c"}}}},
        RemovalEntry{"marivento.skins", "Шкурки", "", std::vector<DataGroup>{{"settings", {"d"}}, {"other", {"e"}}}},
    };
    return plan;
}

const DialogShot kDialogShots[] = {
    {"settings-dark", "dark", [](ManagerApp&) {}, nullptr},
    {"settings-light", "light", [](ManagerApp&) {}, nullptr},
    {"settings-newer-release", "dark",
     [](ManagerApp& app) {
         LauncherRelease r;
         r.platform = std::string(kReleasePlatform);
         r.version = "9.0.0";
         r.changelog = {"Новый экран настроек", "Быстрее открывается каталог", "Исправлена проверка файлов"};
         app.catalog_view.launcher = {r};
     },
     nullptr},
    {"updates", "dark",
     [](ManagerApp& app) {
         app.catalog_view.mods = {mod("marivento.radio", "Радио", "2.0.0")};
         app.install_state.installed["marivento.radio"] =
             Installed{.version = "1.0.0", .game_version = "1.36.0.0", .file = "mods/1.36.0.0/r.mtmod"};
         LauncherRelease r;
         r.platform = std::string(kReleasePlatform);
         r.version = "9.0.0";
         app.catalog_view.launcher = {r};
     },
     [](ManagerApp& app, FrameContext& f) {
         modal("workshop-updates", "Доступные обновления", 540, [&] { show_updates_dialog(app, f); });
     }},
    {"message", "light",
     [](ManagerApp& app) {
         app.message = "Не удалось применить план: пакет изменился после проверки.\nmods/1.36.0.0/marivento.radio_2.0.0.mtmod: "
                       "размер 1200 вместо 1024";
         app.message_details_open = true;
     },
     [](ManagerApp& app, FrameContext& f) {
         const MessageView view = message_view(*app.message);
         modal("workshop-message", view.title, 520, [&] { show_message_dialog(app, f, view); });
     }},
    {"plan-install-notifier", "dark", [](ManagerApp& app) { app.pending_plan = install_with_notifier(); },
     [](ManagerApp& app, FrameContext& f) {
         const auto shape = plan_shape(*app.pending_plan);
         modal("workshop-install-confirm", plan_dialog_title(shape, false), 640, [&] { show_plan_dialog(app, f); });
     }},
    {"plan-removal-data", "light",
     [](ManagerApp& app) {
         app.pending_plan = removal_with_data();
         app.removal_options_open = true;
         app.removal_choices = {{"marivento.radio", {"cache"}}, {"marivento.skins", {"settings"}}};
     },
     [](ManagerApp& app, FrameContext& f) {
         const auto shape = plan_shape(*app.pending_plan);
         modal("workshop-install-confirm", plan_dialog_title(shape, false), 640, [&] { show_plan_dialog(app, f); });
     }},
};

class DialogsPreviewApp : public platform::WindowApp {
public:
    std::unique_ptr<ManagerApp> app;
    test::PreviewShots shots{.count = std::size(kDialogShots)};

    FrameOutput frame(const FrameInput& input) override {
        FrameOutput out;
        out.repaint = true;
        const auto step = shots.begin_frame(input, std::string("dialogs-") + kDialogShots[shots.shot].name + ".png");
        if (step == test::PreviewShots::Step::Done) {
            out.close = true;
            return out;
        }
        // Each picture starts from a fresh window record.
        if (step == test::PreviewShots::Step::Next) app.reset();
        const DialogShot& shot = kDialogShots[shots.shot];
        if (!app) {
            app = base_app();
            app->preferences.theme = shot.theme;
            shot.setup(*app);
        }
        const auto palette = gui_layout::apply_theme(shot.theme, {});
        FrameContext context{input, out};
        draw_background(palette, *app, context, !shot.draw);
        if (shot.draw) shot.draw(*app, context);
        // The about card lies below the fold: scroll there.
        if (std::string_view(shot.name) == "settings-newer-release")
            for (ImGuiWindow* w : GImGui->Windows)
                if (std::string_view(w->Name).find("settings-scroll") != std::string_view::npos)
                    ImGui::SetScrollY(w, w->ScrollMax.y);
        out.screenshot = shots.want_screenshot();
        return out;
    }
};

TEST(DialogsPreview, DrawsTheSettingsAndTheDialogs) {
    if (test::xvfb_display().empty()) GTEST_SKIP() << "Xvfb is not available";
    DialogsPreviewApp preview;
    auto status = zode::test::run_borrowed_window(preview);
    ASSERT_TRUE(status) << status.error().full_text();
    test::expect_all_written(preview.shots);
}

}  // namespace
}  // namespace zode::gui
