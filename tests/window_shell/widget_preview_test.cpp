// Draws every styled widget in both themes, with and without a dialog, and
// writes the pictures into the build folder (widget-preview-dark.png,
// widget-preview-dark-dialog.png and the same for light) for a person to look
// at; the test checks only that they were written.

#include <gtest/gtest.h>

#include <filesystem>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "gui_layout/elements.hpp"
#include "gui_layout/layout.hpp"
#include "gui_layout/modal.hpp"
#include "gui_layout/theme.hpp"
#include "gui_layout/widgets.hpp"
#include "platform/fonts.hpp"
#include "platform/window_shell.hpp"
#include "support/borrowed_window.hpp"
#include "support/preview_shots.hpp"
#include "support/xvfb.hpp"

namespace zode::gui_layout {
namespace {

using platform::FrameInput;
using platform::FrameOutput;

void heading(const char* text, const Palette& p) {
    add_space(4);
    wrapped_text(text, 16, p.text);
}

// Lays the gallery out over the whole main viewport in one undecorated window. check_a and check_b
// live in the caller, so the check boxes keep their values from frame to frame. When `dialog` is
// set, a modal is drawn on top.
void draw_gallery(const Palette& p, bool& check_a, bool& check_b, bool dialog) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 20));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec4(p.window));
    // NoBringToFrontOnFocus keeps focusing the gallery from raising it over other windows, such as
    // the modal opened below.
    ImGui::Begin("gallery", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus);
    // Padding and background are pushed only around Begin and popped at once. The window takes
    // them, but the widgets and child regions inside do not inherit them.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();

    ImGui::Columns(2, "columns", false);
    heading("Кнопки", p);
    styled_button({"Применить изменения", ButtonKind::Primary, true}, 220, 44);
    ImGui::SameLine();
    styled_button({"Отмена", ButtonKind::Secondary, true}, 150, 44);
    ImGui::SameLine();
    styled_button({"Удалить", ButtonKind::Danger, true}, 150, 44);
    {
        // The same three buttons again, each with its third field false, inside an ElementScope
        // named "disabled".
        ElementScope disabled("disabled");
        styled_button({"Применить изменения", ButtonKind::Primary, false}, 220, 44);
        ImGui::SameLine();
        styled_button({"Отмена", ButtonKind::Secondary, false}, 150, 44);
        ImGui::SameLine();
        styled_button({"Удалить", ButtonKind::Danger, false}, 150, 44);
    }
    heading("Фишки", p);
    const WidgetColors& c = widget_colors();
    chip_button("Все моды", 110, 32, mix(c.panel, c.border, 0.15f), c.text, c.border, true);
    ImGui::SameLine();
    chip_button("Установленные", 130, 32, scaled(p.info, 0.25f), p.info, p.info, true);
    ImGui::SameLine();
    chip_button("Недоступно", 120, 32, mix(c.panel, c.border, 0.15f), c.text, c.border, false);
    ImGui::SameLine();
    chip_button("Обновить №2 → 1.45", 170, 32, c.accent, Colour{26, 24, 20, 255}, c.accent, true);
    heading("Флажки и переключатели", p);
    check_box("Автоматические обновления", check_a);
    check_box("Уведомления в игре", check_b);
    // This box is bound to check_b as well, so it always shows the value of the box above it.
    check_box("Недоступный флажок", check_b, false);
    radio_button("Как в системе", true);
    radio_button("Светлая", false);
    radio_button("Тёмная", false);

    ImGui::NextColumn();
    heading("Карточки", p);
    card_frame("Версия игры", "1.45.0.0", p.info);
    card_frame("Загрузка", "12,4 МиБ — 3 пакета", p.accent);
    // Putting the card in a child region 300 wide and 120 high shows it with far less width than
    // the column gives.
    ImGui::BeginChild("narrow", ImVec2(300, 120), false);
    card_frame("Моды", "Готовы к обновлению: 2", p.info);
    ImGui::EndChild();
    heading("Подписи и текст", p);
    muted_label("Старые пакеты заменим в той же операции. Ваши настройки сохранятся.");
    wrapped_text("Очень длинное описание мода, которое не помещается в две строки и потому обрезается "
                 "многоточием на границе символа, как бы длинно оно ни было: панель быстрого доступа, "
                 "коллекции, настройки и история боёв, а также всё, что автор добавит в следующих "
                 "выпусках.",
                 13, p.text, 2);
    // Each PushFont must be matched by a PopFont, or later text would keep the monospace face.
    ImGui::PushFont(platform::ui_font(11.5f, platform::FontFamily::Monospace));
    ImGui::TextUnformatted("mods/1.45.0.0/marivento.quickpanel_0.10.2.mtmod: исправен");
    ImGui::PopFont();
    spinner(24, p.info);
    ImGui::SameLine();
    wrapped_text("Проверяю каталог и обновление приложения…", 12.5f, p.muted);
    heading("Ряд кнопок", p);
    // The same two-button row is drawn twice: once in the column, and once in a 260 by 170 child
    // region.
    const StyledButton row[] = {{"Отмена", ButtonKind::Secondary, true}, {"Установить", ButtonKind::Primary, true}};
    button_row(row);
    ImGui::BeginChild("stacked", ImVec2(260, 170), false);
    button_row(row);
    ImGui::EndChild();
    ImGui::Columns(1);
    ImGui::End();

    // The modal comes after the gallery's End, so it is drawn over the finished gallery.
    if (!dialog) return;
    begin_modal({.id = "workshop-message", .title = "TRV Zode", .width = 420, .close_enabled = true});
    ImGui::TextWrapped("Не удалось выполнить действие: сервис каталога не ответил за 45 секунд.");
    card_frame("Моды", "Ожидают проверки автора", p.info);
    const StyledButton ok[] = {{"Понятно", ButtonKind::Primary, true}};
    button_row(ok);
    end_modal();
}

class PreviewApp : public platform::WindowApp {
public:
    struct Shot {
        const char* theme;
        bool dialog;
    };
    // Four shots in order: dark, dark with dialog, light, light with dialog. shots.count is taken
    // from this table, so adding a row adds a picture.
    static constexpr Shot kShots[] = {{"dark", false}, {"dark", true}, {"light", false}, {"light", true}};

    test::PreviewShots shots{.count = std::size(kShots)};
    bool check_a = true, check_b = false;

    FrameOutput frame(const FrameInput& input) override {
        FrameOutput out;
        // Repainting every frame keeps frames coming with no input, until begin_frame reports Done
        // and the window closes.
        out.repaint = true;
        // The file name follows the current shots.shot. For example, index 1 gives
        // "widget-preview-dark-dialog.png".
        const std::string name = std::string("widget-preview-") + kShots[shots.shot].theme +
                                 (kShots[shots.shot].dialog ? "-dialog" : "") + ".png";
        if (shots.begin_frame(input, name) == test::PreviewShots::Step::Done) {
            out.close = true;
            return out;
        }
        // The shot is read again after begin_frame, from shots.shot as it stands at that point.
        const Shot& shot = kShots[shots.shot];
        // apply_theme styles the frame for the named theme and returns the palette the gallery
        // draws with.
        const Palette palette = apply_theme(shot.theme, {});
        draw_gallery(palette, check_a, check_b, shot.dialog);
        // The pointer over the dialog's "×" (hover look and tooltip), else over a chip.
        const char* hovered = shot.dialog ? "workshop-message/close" : "Все моды";
        // If the named element was found, the pointer is moved to its centre through GLFW, on the
        // window of the current context.
        if (auto element = find_element(hovered))
            glfwSetCursorPos(glfwGetCurrentContext(), element->centre().x, element->centre().y);
        // Whether this frame asks for a read-back is left to PreviewShots.
        out.screenshot = shots.want_screenshot();
        return out;
    }
};

TEST(WidgetPreview, DrawsEveryWidgetInBothThemes) {
    // Without an X display there is no window to draw in, so the test is skipped instead of
    // failing.
    if (test::xvfb_display().empty()) GTEST_SKIP() << "Xvfb is not available";
    PreviewApp app;
    auto status = zode::test::run_borrowed_window(app);
    ASSERT_TRUE(status) << status.error().full_text();
    // The run ends only when a frame sets close. This check then confirms that every shot in
    // kShots was written.
    test::expect_all_written(app.shots);
}

}  // namespace
}  // namespace zode::gui_layout
