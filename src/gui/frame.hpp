#pragma once

// The window's frame: the application record inside the shell, and the fixed
// order of work in one frame (messages, jobs, drop, theme, panels, dialogs,
// viewer, keys, resize areas, screenshot).

#include <memory>
#include <string>
#include <string_view>

#include "gui/model/app.hpp"
#include "gui_layout/theme.hpp"
#include "platform/window_shell.hpp"

namespace zode::gui {

inline constexpr float kTitleBarHeight = 48;

// The plan dialog's title by the plan's steps.
std::string plan_dialog_title(const ManagerApp& app);

// One frame; jobs recorded during it start at the beginning of the next,
// which it then asks for at once.
platform::FrameOutput update(ManagerApp& app, const platform::FrameInput& input,
                             const gui_layout::SystemThemeSource& system_theme);

// The model's textures in the window's store.
std::shared_ptr<TextureStore> model_textures(platform::TextureStore& textures, int max_texture_side);

// The embedded application icon as the texture "brand"; an error means the
// executable is broken.
Status load_brand_texture(ManagerApp& app);

// The record inside the shell.
class FrameApp final : public platform::WindowApp {
public:
    FrameApp(std::unique_ptr<ManagerApp> app, gui_layout::SystemThemeSource system_theme);
    platform::FrameOutput frame(const platform::FrameInput& input) override;
    ManagerApp& app() { return *app_; }

private:
    std::unique_ptr<ManagerApp> app_;
    gui_layout::SystemThemeSource system_theme_;
};

}  // namespace zode::gui
