// The update settings card's notifier button: when it is drawn, which of its
// two labels it carries and its hover text.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/screens.hpp"
#include "gui_layout/elements.hpp"
#include "gui_layout/theme.hpp"
#include "support/headless_ui.hpp"
#include "support/model_fixture.hpp"
#include "support/temp_dir.hpp"

namespace zode::gui {
namespace {

using gui_layout::find_element;

constexpr const char* kInstallLabel = "Установить служебную проверку…";
constexpr const char* kUpdateLabel = "Обновить служебную проверку…";
constexpr const char* kNotifierHover = "tooltip/Показать план изменений; установка требует подтверждения";

struct NotifierCase {
    const char* what;
    std::function<void(ManagerApp&, const test::TempDir& game)> arrange;
    const char* label;  // none: no button
};

TEST(SettingsNotifierButton, LabelByTheInstalledServiceMod) {
    const ModRelease notifier = test::release(std::string(ServiceModIds::notifier), "2.0.0");
    const ModRelease older = test::release(std::string(ServiceModIds::notifier), "1.0.0");
    const ModRelease legacy = test::release(std::string(ServiceModIds::legacy), "1.0.0");
    const std::vector<NotifierCase> cases = {
        {"no game folder open", [](ManagerApp& a, const test::TempDir&) { a.game_client.reset(); }, nullptr},
        {"no service mod yet", [](ManagerApp&, const test::TempDir&) {}, kInstallLabel},
        {"an older notifier", [&](ManagerApp& a, const test::TempDir&) { a.install_state.installed[older.id] = test::record_of(older); },
         kUpdateLabel},
        {"the older service mod it replaces",
         [&](ManagerApp& a, const test::TempDir&) { a.install_state.installed[legacy.id] = test::record_of(legacy); }, kUpdateLabel},
        {"a notifier copied by hand",
         [&](ManagerApp& a, const test::TempDir&) {
             a.install_state.installed[notifier.id] = test::record_of(notifier);
             a.install_state.manual_ids.insert(notifier.id);
         },
         kUpdateLabel},
        {"the current notifier's package gone from the folder",
         [&](ManagerApp& a, const test::TempDir&) { a.install_state.installed[notifier.id] = test::record_of(notifier); }, kUpdateLabel},
        {"the current notifier",
         [&](ManagerApp& a, const test::TempDir& game) {
             a.install_state.installed[notifier.id] = test::record_of(notifier);
             game.write(a.install_state.installed[notifier.id].file, "package");
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir game;
        auto app = test::bare_app();
        app->game_client = test::client(test::kVersion, game.path());
        app->signed_repository = test::repository_with({notifier});
        app->catalog_view.mods = {notifier};
        const ModRelease radio = test::release("marivento.radio");
        app->install_state.installed[radio.id] = test::record_of(radio);
        c.arrange(*app, game);

        test::HeadlessUi ui;
        platform::FrameInput input;
        platform::FrameOutput output;
        const auto draw = [&] {
            gui_layout::apply_theme("dark", {});
            FrameContext frame{input, output};
            show_settings(*app, frame);
        };
        ui.window_frame(draw);
        ui.window_frame(draw);
        const auto button = find_element("settings/notifier");
        ASSERT_EQ(button.has_value(), c.label != nullptr);
        EXPECT_EQ(find_element(kInstallLabel).has_value(), c.label == kInstallLabel);
        EXPECT_EQ(find_element(kUpdateLabel).has_value(), c.label == kUpdateLabel);
        if (!button) continue;
        EXPECT_FALSE(find_element(kNotifierHover));
        ui.move_mouse(button->centre());
        ui.window_frame(draw);
        ui.window_frame(draw);
        EXPECT_TRUE(find_element(kNotifierHover));
    }
}

}  // namespace
}  // namespace zode::gui
