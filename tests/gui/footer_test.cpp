// The footer, scripted without a graphics device: the status lines, the
// update button and "Применить изменения" for the states the window meets.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "gui/screens.hpp"
#include "gui_layout/elements.hpp"
#include "gui_layout/layout.hpp"
#include "gui_layout/theme.hpp"
#include "self_update/self_update.hpp"
#include "support/headless_ui.hpp"
#include "support/model_fixture.hpp"

namespace zode::gui {
namespace {

using gui_layout::find_element;

using test::kOtherVersion;
using test::kVersion;
using test::record_of;
using test::release;

constexpr const char* kApply = "Применить изменения";

// The footer panel as the frame places it in a window of `width` points.
class Footer {
public:
    explicit Footer(float width = 1440) : ui(ImVec2(width, 900)) {
        auto channel = JobChannel::make();
        app.job_sender = channel.sender;
        app.job_receiver = std::move(channel.receiver);
        app.status = "Готов к работе";
        input.width = width;
        input.height = 900;
    }

    void draw() {
        FrameContext frame{input, output};
        const gui_layout::Palette palette = gui_layout::apply_theme("dark", {});
        const float h = footer_height(app, input.width);
        gui_layout::begin_panel("actions", ImVec2(0, input.height - h), ImVec2(input.width, input.height),
                                palette.panel, ImVec2(24, 15));
        show_footer(app, frame);
        gui_layout::end_panel();
    }
    zode::test::HeadlessUi::Draw drawer() {
        return [this] { draw(); };
    }
    void frame() { ui.frame(drawer()); }
    bool click(std::string_view path) { return ui.click(path, drawer(), false); }
    bool enabled(std::string_view path) {
        auto e = find_element(path);
        return e && e->enabled;
    }

    // An open folder with one installed mod and the catalog it came from.
    void open_folder() {
        app.game_client = GameClient{.root = "/game", .version = kVersion, .lesta_confirmed = true};
        app.signed_repository = SignedRepository{};
    }

    zode::test::HeadlessUi ui;
    ManagerApp app;
    platform::FrameInput input;
    platform::FrameOutput output;
};

TEST(Footer, SecondLineCountsTheSelection) {
    struct Case {
        const char* what;
        std::set<std::string> install, remove;
        const char* line;
    } cases[] = {
        {"nothing chosen", {}, {}, "Выберите нужные моды"},
        {"one to install, two to remove", {"a.one"}, {"b.two", "c.three"},
         "К установке / обновлению: 1  ·  к удалению: 2"},
    };
    for (const Case& c : cases) {
        Footer f;
        f.app.selection.to_install = c.install;
        f.app.selection.to_remove = c.remove;
        f.frame();
        f.frame();
        EXPECT_TRUE(find_element(std::string("footer-text/") + c.line)) << c.what;
        EXPECT_TRUE(find_element("footer-text/Готов к работе")) << c.what;
    }
}

// When "Применить изменения" may be pressed.
TEST(Footer, ApplyEnabled) {
    struct Case {
        const char* what;
        bool install, remove, busy, preview, repository;
        bool enabled;
    } cases[] = {
        {"nothing selected", false, false, false, false, true, false},
        {"an install with the catalog", true, false, false, false, true, true},
        {"busy", true, false, true, false, true, false},
        {"preview", true, true, false, true, true, false},
        {"an install without the catalog", true, true, false, false, false, false},
        {"removals only without the catalog", false, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        Footer f;
        f.open_folder();
        if (!c.repository) f.app.signed_repository.reset();
        if (c.install) f.app.selection.to_install = {"a.one"};
        if (c.remove) f.app.selection.to_remove = {"b.two"};
        f.app.busy = c.busy;
        f.app.options.preview = c.preview;
        f.frame();
        f.frame();
        EXPECT_EQ(f.enabled(kApply), c.enabled) << c.what;
        EXPECT_EQ(find_element("installed-update-counter").has_value(), false) << c.what;
    }
}

TEST(Footer, ApplyWithoutAFolderOpensTheSettings) {
    Footer f;
    f.app.signed_repository = SignedRepository{};
    f.app.selection.to_install = {"a.one"};
    f.app.playing_video = "clip.mp4";
    f.frame();
    ASSERT_TRUE(f.click(kApply));
    EXPECT_EQ(f.app.screen, Screen::Settings);
    EXPECT_EQ(f.app.message, "Сначала выберите папку игры");
    EXPECT_FALSE(f.app.playing_video);
    EXPECT_FALSE(f.app.busy);
    EXPECT_TRUE(f.app.jobs.empty());
}

TEST(Footer, ApplyStartsThePlanJob) {
    Footer f;
    f.open_folder();
    f.app.selection.to_install = {"a.one"};
    f.app.selection.to_remove = {"b.two"};
    f.app.updating_mode = true;
    f.frame();
    ASSERT_TRUE(f.click(kApply));
    EXPECT_TRUE(f.app.busy);
    EXPECT_FALSE(f.app.updating_mode);
    ASSERT_EQ(f.app.jobs.size(), 1U);
    const auto* job = std::get_if<job::PreparePlan>(&f.app.jobs.back());
    ASSERT_TRUE(job);
    EXPECT_EQ(job->selection.to_install, f.app.selection.to_install);
    EXPECT_EQ(job->selection.to_remove, f.app.selection.to_remove);
    EXPECT_EQ(f.app.status, "Готов к работе");
    // Busy now: the button is off and a spinner turns.
    f.frame();
    EXPECT_FALSE(f.enabled(kApply));
}

// The update button's label by precedence, and what its click does.
TEST(Footer, UpdateButtonLabelAndClick) {
    enum class Click { Plan, Dialog };
    struct Case {
        const char* what;
        bool game_updated, mod_update, app_update, repository;
        const char* label;
        Click click;
    } cases[] = {
        {"the game state first", true, true, false, true, "Игра обновилась до 1.2.3.4", Click::Plan},
        {"a mod update", false, true, false, true, "Обновления модов: 1", Click::Plan},
        {"an application update with a mod update", false, true, true, true, "Обновления модов: 1", Click::Dialog},
        {"an application update alone", false, false, true, true, "Доступно обновление TRV Zode", Click::Dialog},
        {"a mod update without the catalog", false, true, false, false, "Обновления модов: 1", Click::Dialog},
    };
    for (const Case& c : cases) {
        Footer f;
        f.open_folder();
        if (!c.repository) f.app.signed_repository.reset();
        const ModRelease old = release("a.one", "1.0.0");
        const ModRelease fresh = release("a.one", "1.1.0");
        f.app.catalog_view.mods = {c.mod_update ? fresh : old};
        f.app.install_state.installed["a.one"] = record_of(old);
        if (c.game_updated) {
            const ModRelease other = release("c.other", "1.0.0", {kOtherVersion});
            f.app.install_state.installed["c.other"] = record_of(other, kOtherVersion);
        }
        if (c.app_update)
            f.app.catalog_view.launcher = {
                LauncherRelease{.platform = std::string(kReleasePlatform), .version = "999.0.0", .artifact = "app"}};
        f.frame();
        f.frame();
        const std::string path = std::string("installed-update-counter/") + c.label;
        ASSERT_TRUE(find_element(path)) << c.what;
        EXPECT_TRUE(f.enabled(path)) << c.what;
        ASSERT_TRUE(f.click(path)) << c.what;
        if (c.click == Click::Plan) {
            EXPECT_TRUE(f.app.busy) << c.what;
            EXPECT_EQ(f.app.jobs.size(), 1U) << c.what;
            EXPECT_FALSE(f.app.updates_dialog_open) << c.what;
        } else {
            EXPECT_FALSE(f.app.busy) << c.what;
            EXPECT_TRUE(f.app.jobs.empty()) << c.what;
            EXPECT_TRUE(f.app.updates_dialog_open) << c.what;
        }
        f.frame();
        EXPECT_TRUE(find_element("installed-update-counter/tooltip/Проверить и применить обновления")) << c.what;
    }
}

// 700 points wide: a footer of two rows while something waits, else one.
TEST(Footer, NarrowWindowPutsTheUpdateButtonOnARow) {
    for (bool pending : {false, true}) {
        Footer f(700);
        f.open_folder();
        const ModRelease old = release("a.one", "1.0.0");
        f.app.install_state.installed["a.one"] = record_of(old);
        f.app.catalog_view.mods = {pending ? release("a.one", "1.1.0") : old};
        f.frame();
        f.frame();
        EXPECT_EQ(footer_height(f.app, 700), pending ? 108 : 76);
        EXPECT_EQ(footer_height(f.app, 760), 76);
        auto button = find_element("installed-update-counter");
        EXPECT_EQ(button.has_value(), pending);
        auto apply = find_element(kApply);
        ASSERT_TRUE(apply);
        // Its own row: it starts where the apply button ends.
        if (button) {
            EXPECT_GE(button->min.y, apply->max.y - 1) << "below the apply button";
        }
    }
}

// A long status is cut in the footer and whole in the tooltip of its area.
TEST(Footer, LongStatusIsCutAndWholeInTheTooltip) {
    Footer f;
    f.app.status = "Не удалось открыть папку игры: " + std::string(40, 'x') + " " + std::string(300, 'y') + " конец";
    f.frame();
    auto area = find_element("footer-status");
    ASSERT_TRUE(area);
    EXPECT_LE(area->max.x, 1440 - 24 - 206 - 14 + 0.5f);
    f.ui.move_mouse(area->centre());
    f.frame();
    f.frame();
    EXPECT_TRUE(find_element("tooltip/" + f.app.status));

    // The line drawn: the status's start, cut with "…" inside the column.
    std::string drawn;
    for (const std::string& path : gui_layout::element_paths())
        if (path.starts_with("footer-text/Не удалось")) drawn = path;
    ASSERT_FALSE(drawn.empty());
    EXPECT_TRUE(drawn.ends_with("…")) << drawn;
    auto line = find_element(drawn);
    ASSERT_TRUE(line);
    EXPECT_LE(line->max.x, area->max.x);
}

}  // namespace
}  // namespace zode::gui
