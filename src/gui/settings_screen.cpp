#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string_view>

#include "zode_assets.hpp"
#include "gui/dialog_parts.hpp"
#include "gui/model/catalog_view.hpp"
#include "gui/model/settings_model.hpp"
#include "gui/model/spawners.hpp"
#include "gui/screens.hpp"
#include "gui_layout/colour.hpp"
#include "gui_layout/elements.hpp"
#include "gui_layout/layout.hpp"
#include "gui_layout/widgets.hpp"
#include "install/service_mods.hpp"
#include "install_lifecycle/service_mod.hpp"
#include "platform/fonts.hpp"
#include "zode_version.hpp"

namespace zode::gui {
namespace {

using namespace gui_layout;

constexpr Colour kOnAccent{31, 28, 22, 255};

std::string_view asset_text(const unsigned char* bytes, std::size_t size) {
    return {reinterpret_cast<const char*>(bytes), size};
}

void label(std::string_view text, float size, Colour colour) {
    wrapped_text(text, size, colour);
    register_element(fmt::format("settings/text/{}", text), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), false);
}

// Registers a chip under its settings id as well.
bool settings_chip(std::string_view id, std::string_view text, float w, float h, Colour fill, Colour text_colour,
                   Colour stroke, bool enabled) {
    const Response r = chip_button(text, w, h, fill, text_colour, stroke, enabled);
    register_alias(fmt::format("settings/{}", id), r);
    return r.clicked && enabled;
}

// One card of the screen: inner margin 20, fill panel, corner radius 12, no
// outline; its sections lay out min(available − 40, 980) wide.
class Card {
public:
    Card(const char* id, Colour fill) {
        const float available = ImGui::GetContentRegionAvail().x;
        content_width_ = std::min(available - 40, 980.0f);
        frame_ = begin_framed(id, available, 20, fill, Colour{0, 0, 0, 0}, 12);
        begin_width("content", content_width_);
    }
    ~Card() {
        end_width();
        end_framed(frame_);
    }
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    [[nodiscard]] float content_width() const { return content_width_; }

private:
    Framed frame_;
    float content_width_ = 0;
};

void show_settings_header(ManagerApp& app, const Palette& p) {
    const float left = ImGui::GetCursorPosX();
    const float available = ImGui::GetContentRegionAvail().x;
    {
        platform::FontScope font(26);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(p.text));
        ImGui::TextUnformatted("Настройки");
        ImGui::PopStyleColor();
    }
    ImGui::SameLine();
    ImGui::SetCursorPosX(left + available - 108);
    if (settings_chip("back", "К модам", 108, 36, p.panel, p.text, p.border, true)) app.screen = Screen::Catalog;
}

void show_appearance(ManagerApp& app, FrameContext& frame, const Palette& p, float width) {
    const float left = ImGui::GetCursorPosX();
    label("Оформление", 16, p.text);
    ImGui::SameLine();
    ImGui::SetCursorPosX(left + width - 190);
    ImGui::SetNextItemWidth(190);
    const bool open = ImGui::BeginCombo("##theme", std::string(theme_label(app.preferences.theme)).c_str());
    register_element("settings/theme", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (!open) return;
    for (const ThemeChoice& choice : kThemeChoices) {
        const bool current = app.preferences.theme == choice.value;
        if (ImGui::Selectable(std::string(choice.label).c_str(), current) && choose_theme(app, choice.value))
            frame.output.repaint = true;
        register_element(fmt::format("settings/theme/{}", choice.value), ImGui::GetItemRectMin(),
                         ImGui::GetItemRectMax());
    }
    ImGui::EndCombo();
}

}  // namespace

// The clients the detection found, as a list to pick from.
void show_detected_clients(ManagerApp& app) {
    for (std::size_t i = 0; i < app.detected_clients.size(); ++i) {
        const GameClient client = app.detected_clients[i];
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = ImGui::Selectable(detected_client_label(client).c_str(), false);
        register_element(fmt::format("settings/client/{}", i), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::PopID();
        if (clicked) spawn_open_game_at(app, client.root);  // shows the display form in the field
    }
}

void show_game_path_field(ManagerApp& app, Colour fill, Colour text, Colour stroke) {
    const bool enabled = folder_buttons_enabled(app);
    const float field = std::max(ImGui::GetContentRegionAvail().x - 294, 140.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, (36 - ImGui::GetFontSize()) / 2));
    ImGui::SetNextItemWidth(field);
    ImGui::InputTextWithHint("##game-path", "Путь к папке установленной игры", &app.game_path_text);
    register_element("settings/path", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::PopStyleVar();
    ImGui::SameLine();
    if (settings_chip("pick-folder", "Выбрать папку…", 144, 36, fill, text, stroke, enabled)) spawn_pick_folder(app);
    ImGui::SameLine();
    if (settings_chip("apply-path", "Применить путь", 134, 36, fill, text, stroke, enabled)) spawn_open_game(app);
}

namespace {

void show_game_folder_section(ManagerApp& app, const Palette& p, float width) {
    label("Папка игры", 16, p.text);
    add_space(12);
    if (!app.detected_clients.empty()) {
        ImGui::SetNextItemWidth(width);
        const bool open = ImGui::BeginCombo("##detected", "Найденные клиенты");
        register_element("settings/detected", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        if (open) {
            show_detected_clients(app);
            ImGui::EndCombo();
        }
        add_space(10);
    }
    show_game_path_field(app, p.panel, p.text, p.border);
    add_space(12);
    label("Выберите папку игры или перетащите её сюда. Подойдёт также version.xml или EXE клиента.", 12, p.muted);
    if (app.game_client) {
        label(fmt::format("Мир танков {}", app.game_client->version), platform::kBodyTextSize, p.text);
        if (!app.game_client->lesta_confirmed) {
            const Response r = check_box("Подтверждаю, что это клиент «Мир танков» Лесты", app.preferences.lesta_confirmed);
            register_alias("settings/lesta", r);
            if (r.clicked) {
                mark_view_changed(app);
                save_preferences(app);
            }
        }
    }
    add_space(12);
    if (settings_chip("verify-files", "Проверить файлы модов", 204, 36, p.panel, p.text, p.border,
                      verify_files_enabled(app)))
        spawn_verify_files(app);
}

void show_update_settings(ManagerApp& app, const Palette& p) {
    label("Обновления модов", 16, p.text);
    add_space(12);
    label("Каталог и доступные версии проверяются при каждом открытии приложения.", 12, p.muted);
    add_space(12);
    register_alias("settings/auto-update",
                   check_box("Автоматически обновлять моды при открытии приложения", app.install_state.auto_update));
    label("Обновляются все установленные совместимые релизные моды, включая найденные вручную. Только при закрытой "
          "игре.",
          11, p.muted);
    add_space(15);
    register_alias("settings/notifications",
                   check_box("Показывать уведомления об обновлениях в игре", app.install_state.notifications));
    label("Для уведомлений нужен отдельный мод. Одна проверка за запуск игры и ручная проверка по кнопке.", 11,
          p.muted);
    if (notifier_button_shown(app)) {
        add_space(10);
        const char* text = has_service_mod_installed(app.install_state) ? "Обновить служебную проверку…"
                                                                        : "Установить служебную проверку…";
        const bool clicked = settings_chip("notifier", text, 280, 34, p.panel, p.info, p.border,
                                           notifier_button_enabled(app));
        item_tooltip("Показать план изменений; установка требует подтверждения");
        if (clicked) spawn_notifier_plan(app);
    }
    add_space(16);
    if (settings_chip("save", "Сохранить настройки", 186, 38, p.accent, kOnAccent, p.accent, save_settings_enabled(app)))
        save_update_settings(app);
}

void show_app_update_prompt(ManagerApp& app, const LauncherRelease& release, const Palette& p) {
    const float width = std::max(ImGui::GetContentRegionAvail().x - 24, 400.0f);
    const Framed frame = begin_framed("app-update", width + 24, 12, scaled(p.accent, 0.12f), scaled(p.accent, 0.3f), 9);
    ImGui::BeginTable("row", 2, ImGuiTableFlags_NoPadOuterX, ImVec2(width, 0));
    ImGui::TableSetupColumn("text", ImGuiTableColumnFlags_WidthFixed, std::max(width - 188, 180.0f));
    ImGui::TableSetupColumn("button", ImGuiTableColumnFlags_WidthFixed, 180);
    ImGui::TableNextColumn();
    label(fmt::format("Новая версия приложения: {}", release.version), 13, p.text);
    label("Обновление можно установить сейчас или позже.", 11, p.muted);
    ImGui::TableNextColumn();
    if (settings_chip("app-update", "Обновить приложение", 180, 36, p.accent, kOnAccent, p.accent, !app.busy))
        spawn_app_update(app);
    ImGui::EndTable();
    begin_width("changes", width);
    for (const std::string& line : release.changelog) label(fmt::format("• {}", line), 12, p.text);
    end_width();
    end_framed(frame);
}

void push_scroll_colours(const Palette& p) {
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, to_imvec4(mix(p.window, p.border, 0.35f)));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, to_imvec4(mix(p.border, p.info, 0.45f)));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, to_imvec4(mix(p.border, p.info, 0.75f)));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, to_imvec4(p.info));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarRounding, 4);
}
void pop_scroll_colours() {
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
}

void show_licence_text(const char* id, std::string_view text) {
    begin_auto_height_child(id, 230);
    platform::FontScope font(11);
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    end_auto_height_child();
}

void show_licenses(const Palette& p) {
    struct Licence {
        const char* id;
        const char* title;
        std::string_view text;
    };
    const Licence licences[] = {
        {"app-license", "Лицензия программы (MIT)", asset_text(zode_asset_app_license, zode_asset_app_license_size)},
        {"component-licenses", "Сторонние компоненты", asset_text(zode_asset_component_licenses, zode_asset_component_licenses_size)},
        {"font-license", "Лицензия шрифта", asset_text(zode_asset_font_license, zode_asset_font_license_size)},
    };
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(p.text));
    for (const Licence& l : licences) {
        ImGui::PushID(l.id);
        const bool open = ImGui::CollapsingHeader(l.title);
        register_element(fmt::format("settings/{}", l.id), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        if (open) show_licence_text(l.id, l.text);
        ImGui::PopID();
    }
    ImGui::PopStyleColor();
}

void show_about_section(ManagerApp& app, const Palette& p) {
    label("TRV Zode", 16, p.text);
    add_space(12);
    label(fmt::format("Версия {}", kZodeVersion), platform::kBodyTextSize, p.text);
    label("Обновление приложения проверяется автоматически при запуске.", 12, p.muted);
    add_space(10);
    if (const auto release = newer_app_release(app)) {
        show_app_update_prompt(app, *release, p);
        add_space(14);
    } else {
        label(app_version_line(app), 11.5f, p.muted);
    }
    add_space(10);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(p.text));
    const bool open = ImGui::CollapsingHeader("Лицензии и компоненты");
    ImGui::PopStyleColor();
    register_element("settings/licences", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (open) {
        ImGui::Indent(12);
        show_licenses(p);
        ImGui::Unindent(12);
    }
}

}  // namespace

void show_settings(ManagerApp& app, FrameContext& frame) {
    const Palette& p = gui_layout::current_palette();
    push_scroll_colours(p);
    ImGui::BeginChild("settings-scroll", ImVec2(0, 0), false);
    show_settings_header(app, p);
    add_space(18);
    {
        Card card("appearance", p.panel);
        show_appearance(app, frame, p, card.content_width());
    }
    add_space(18);
    {
        Card card("game-folder", p.panel);
        show_game_folder_section(app, p, card.content_width());
    }
    add_space(18);
    {
        Card card("update-settings", p.panel);
        show_update_settings(app, p);
    }
    add_space(18);
    {
        Card card("about", p.panel);
        show_about_section(app, p);
    }
    add_space(18);
    ImGui::EndChild();
    pop_scroll_colours();
}

}  // namespace zode::gui
