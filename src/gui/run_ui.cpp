#include "gui/run_ui.hpp"

#include <mutex>
#include <optional>

#include "core/path_text.hpp"
#include "feedback/feedback.hpp"
#include "gui/frame.hpp"
#include "gui/model/app.hpp"
#include "media/image.hpp"
#include "platform/assets.hpp"
#include "platform/folder_picker.hpp"
#include "platform/system_theme.hpp"
#include "platform/window_shell.hpp"
#include "preferences/profile.hpp"

namespace zode::gui {

namespace fs = std::filesystem;

namespace {

// The window's repaint handle, for threads started before the window exists.
class RepaintSlot {
public:
    void set(platform::RepaintHandle handle) {
        std::lock_guard lock(mutex_);
        handle_ = std::move(handle);
    }
    void request() const {
        std::lock_guard lock(mutex_);
        if (handle_) handle_->request();
    }

private:
    mutable std::mutex mutex_;
    std::optional<platform::RepaintHandle> handle_;
};

// Download reports of the apply jobs. The jobs are never waited for, but a
// report once started is: `close` waits for those under way (each bounded by
// the feedback time limit) and turns later ones away, so the process never
// ends in the middle of registering a token.
class ReportOwner {
public:
    void report(const ModRelease& release) {
        std::lock_guard lock(mutex_);
        if (!reports_) return;
        if (auto service = default_feedback_service()) reports_->report(*service, release.id, release.sha256);
    }
    void close() {
        std::lock_guard lock(mutex_);
        reports_.reset();
    }

private:
    std::mutex mutex_;
    std::optional<DownloadReports> reports_{std::in_place};
};

gui_layout::SystemTheme from_platform(platform::SystemTheme theme) {
    switch (theme) {
        case platform::SystemTheme::Dark: return gui_layout::SystemTheme::Dark;
        case platform::SystemTheme::Light: return gui_layout::SystemTheme::Light;
        case platform::SystemTheme::Unknown: break;
    }
    return gui_layout::SystemTheme::Unknown;
}

Result<fs::path> profile_preferences() {
    auto profile = profile_folder();
    if (!profile) return std::unexpected(profile.error());
    return preferences_file(*profile);
}

// The frame inside the shell; hands the screenshot error to run_ui.
class WindowFrame final : public platform::WindowApp {
public:
    WindowFrame(std::unique_ptr<ManagerApp> app, gui_layout::SystemThemeSource theme, std::shared_ptr<Status> outcome)
        : frame_(std::move(app), std::move(theme)), outcome_(std::move(outcome)) {}

    platform::FrameOutput frame(const platform::FrameInput& input) override {
        auto output = frame_.frame(input);
        if (auto& error = frame_.app().screenshot_error) {
            *outcome_ = std::unexpected(std::move(*error));
            error.reset();
        }
        return output;
    }

private:
    FrameApp frame_;
    std::shared_ptr<Status> outcome_;
};

}  // namespace

Status run_ui(const LaunchOptions& options) {
    auto icon = media::decode_image(platform::embedded_icon_png());
    if (!icon) return std::unexpected(icon.error());
    platform::WindowSettings settings;
    settings.icon = std::move(*icon);

    auto repaint = std::make_shared<RepaintSlot>();
    platform::SystemThemeWatch::Settings watch_settings;
    watch_settings.on_change = [repaint] { repaint->request(); };
    auto watch = std::make_shared<platform::SystemThemeWatch>(std::move(watch_settings));
    gui_layout::SystemThemeSource system_theme = [watch] { return from_platform(watch->current()); };

    auto reports = std::make_shared<ReportOwner>();
    auto outcome = std::make_shared<Status>();
    platform::AppCreator create = [&](platform::WindowContext& context) -> Result<std::unique_ptr<platform::WindowApp>> {
        AppEnvironment environment;
        environment.profile_preferences = profile_preferences();
        environment.textures = model_textures(context.textures, context.max_texture_side);
        environment.repaint = context.repaint;
        environment.services.pick_folder = [](const std::optional<fs::path>& initial) {
            std::optional<std::string> start;
            if (initial) start = path_to_utf8(*initial);
            return platform::pick_path("game", start, platform::system_folder_picker());
        };
        environment.services.report_download = [reports](const ModRelease& release) { reports->report(release); };
        auto app = ZODE_TRY(create_app(options, std::move(environment)));
        ZODE_TRY(load_brand_texture(*app));
        repaint->set(context.repaint);
        return std::make_unique<WindowFrame>(std::move(app), system_theme, outcome);
    };

    Status shown = platform::run_window(settings, platform::native_window_hooks(), create);
    reports->close();
    if (!shown) return shown;
    return *outcome;
}

}  // namespace zode::gui

extern "C" zode::Status zode_window_run(const zode::LaunchOptions& options) { return zode::gui::run_ui(options); }
