/*
 * Draws the catalog screen, or the settings page in its own scroll area when Screen::Settings is
 * current. The catalog row holds the search field, the catalog state and the game-folder button.
 * Below it come the filter chips, then a scrolling card list beside the detail column. Cards are
 * painted directly on the draw list, with hit_area giving each rectangle its ImGui hover, click
 * and focus. Every interactive rectangle is also recorded through register_element under a
 * path-like name. The listing is fetched twice per frame, so that a filter chip clicked in this
 * frame already shapes this frame's cards.
 */
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gui/model/catalog_cards.hpp"
#include "gui/model/catalog_view.hpp"
#include "gui/model/spawners.hpp"
#include "gui/screens.hpp"
#include "gui_layout/elements.hpp"
#include "gui_layout/layout.hpp"
#include "gui_layout/mod_icon.hpp"
#include "gui_layout/theme.hpp"
#include "gui_layout/widgets.hpp"
#include "platform/fonts.hpp"

namespace zode::gui {
namespace {

using gui_layout::Colour;
using gui_layout::mix;
using gui_layout::Palette;
using gui_layout::scaled;
using gui_layout::text_width;
using gui_layout::to_imu32;

// The icon square is centred 40 px from the card's left edge, so it spans L+19 to L+61, before the
// text column at L+80.
constexpr float kIconSide = 42;
// This is the only vertical space between cards, because the scroll area sets vertical item
// spacing to zero.
constexpr float kCardGap = 8;

// Muted, and any value not named in the switch, falls through to p.muted.
Colour tone_colour(const Palette& p, CardTone tone) {
    switch (tone) {
        case CardTone::Accent: return p.accent;
        case CardTone::Info: return p.info;
        case CardTone::Danger: return p.danger;
        case CardTone::Muted: break;
    }
    return p.muted;
}

// The position is floored so that glyphs start on whole pixels.
void draw_text(ImDrawList* draw, std::string_view text, float size, ImVec2 at, Colour colour) {
    draw->AddText(platform::ui_font(size), size, ImVec2(std::floor(at.x), std::floor(at.y)), to_imu32(colour),
                  text.data(), text.data() + text.size());
}

// One line, cut with "…" to `width`, centred in the rectangle.
void centred_line(ImDrawList* draw, std::string_view text, float size, ImVec2 min, ImVec2 max, float width,
                  Colour colour) {
    // Asking for at most one line gives the single cut line. The width is kept at 4 px or more so
    // the wrap never gets a zero or negative width. For a 100 px wide rectangle and 60 px of text,
    // the line starts at min.x + 20.
    const auto lines = gui_layout::wrap_text_lines(text, platform::ui_font(size), size, std::max(width, 4.0f), 1);
    const std::string line = lines.empty() ? std::string() : lines.front();
    const float w = text_width(line, size);
    draw_text(draw, line, size, ImVec2(min.x + (max.x - min.x - w) / 2, min.y + (max.y - min.y - size) / 2), colour);
}

struct Hit {
    bool hovered = false;
    bool clicked = false;
    bool focused = false;
};

// A clickable rectangle; `overlap` lets later widgets inside it take the pointer.
Hit hit_area(const char* id, ImVec2 min, ImVec2 max, bool enabled, bool overlap = false) {
    // The id is hashed within the current ID stack; callers push the release id, so "card", "tag"
    // and "mark" differ per card.
    const ImGuiID gid = ImGui::GetID(id);
    const ImRect bb(min, max);
    Hit h;
    // A disabled area is still added as an item, so IsItemHovered with AllowWhenDisabled can show
    // the mark button's tooltip, but it never reports hover or click.
    if (!enabled) {
        ImGui::ItemAdd(bb, gid, nullptr, ImGuiItemFlags_Disabled);
        return h;
    }
    // ItemAdd returns false when the rectangle is clipped away; the empty Hit is returned then.
    if (!ImGui::ItemAdd(bb, gid)) return h;
    bool held = false;
    // With overlap, widgets submitted later inside this rectangle, such as tag chips and the mark
    // button, take the pointer before it.
    h.clicked = ImGui::ButtonBehavior(bb, gid, &h.hovered, &held, overlap ? ImGuiButtonFlags_AllowItemOverlap : 0);
    if (overlap) ImGui::SetItemAllowOverlap();
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // Focus counts only when keyboard navigation rests on this id and its highlight is shown; it
    // thickens the border.
    h.focused = g.NavId == gid && !g.NavDisableHighlight;
    return h;
}

// The look of the scroll areas: quiet bar, handle towards info.
class ScrollStyle {
public:
    // Pushes four colours and one style variable; the destructor pops exactly these, so an
    // instance must outlive the child window it styles.
    explicit ScrollStyle(const Palette& p) {
        ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, gui_layout::to_imvec4(mix(p.window, p.border, 0.35f)));
        ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, gui_layout::to_imvec4(mix(p.border, p.info, 0.45f)));
        ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, gui_layout::to_imvec4(mix(p.border, p.info, 0.75f)));
        ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, gui_layout::to_imvec4(p.info));
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarRounding, 4);
    }
    ~ScrollStyle() {
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(4);
    }
    // Copies are refused, since each copy would pop the style stacks a second time.
    ScrollStyle(const ScrollStyle&) = delete;
    ScrollStyle& operator=(const ScrollStyle&) = delete;
};

// Precedence runs preview, then checking, then a missing signed repository, then the checked
// state.
std::string catalog_state_label(const ManagerApp& app) {
    if (app.options.preview) return "Предпросмотр";
    if (app.catalog_checking) return "Проверяю обновления…";
    if (!app.signed_repository) return "Каталог недоступен";
    return "Каталог проверен";
}

// row_height is the search field's height, so the label, spinner and button are centred against
// it. With 38 px and an 11 px label, the label starts 13.5 px down.
void show_catalog_header(ManagerApp& app, const Palette& p, float row_height) {
    const float top = ImGui::GetCursorScreenPos().y;
    const std::string label = catalog_state_label(app);
    constexpr float kLabelSize = 11;
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + (row_height - kLabelSize) / 2));
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        draw_text(ImGui::GetWindowDrawList(), label, kLabelSize, at, p.muted);
        // The Dummy reserves the label's width, so SameLine places the next item after the text
        // painted on the draw list.
        ImGui::Dummy(ImVec2(text_width(label, kLabelSize), kLabelSize));
        gui_layout::register_element(fmt::format("catalog-state/{}", label), ImGui::GetItemRectMin(),
                                     ImGui::GetItemRectMax(), false);
    }
    if (app.catalog_checking) {
        constexpr float kSpinner = 16;
        ImGui::SameLine();
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + (row_height - kSpinner) / 2));
        gui_layout::spinner(kSpinner, p.info);
        gui_layout::register_element("catalog-state/spinner", ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), false);
    }
    ImGui::SameLine();

    constexpr float kButtonText = 11.5f, kButtonHeight = 30;
    const std::string text = app.game_client ? fmt::format("Мир танков {}", app.game_client->version)
                                             : std::string("Выбрать папку игры");
    const ImVec2 min(ImGui::GetCursorScreenPos().x, top + (row_height - kButtonHeight) / 2);
    // The button is its text width plus 24 px, 12 px on each side.
    const ImVec2 max(min.x + text_width(text, kButtonText) + 24, min.y + kButtonHeight);
    ImGui::SetCursorScreenPos(min);
    // The Dummy advances the layout; hit_area then adds the interactive item over the same
    // rectangle.
    ImGui::Dummy(ImVec2(max.x - min.x, kButtonHeight));
    const Hit hit = hit_area("game-folder", min, max, true);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, to_imu32(scaled(p.info, 0.07f)), 6);
    draw->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                  to_imu32(scaled(p.info, 0.45f)), 6, 0, hit.focused ? 2.0f : 1.0f);
    centred_line(draw, text, kButtonText, min, max, max.x - min.x, p.info);
    gui_layout::register_element("game-folder", min, max);
    if (hit.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The video is stopped before the screen switches to Settings.
    if (hit.clicked) {
        stop_video(app);
        app.screen = Screen::Settings;
    }
}

void show_search_field(ManagerApp& app, const Palette& p) {
    constexpr float kHeight = 38;
    // The field takes 48% of the row, kept between 330 and 580 px: 1000 px gives 480, 500 gives
    // 330 and 1400 gives 580.
    const float width = std::clamp(0.48f * ImGui::GetContentRegionAvail().x, 330.0f, 580.0f);
    const float font = platform::kBodyTextSize;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // The vertical padding centres body-size text in the 38 px field.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, (kHeight - font) / 2));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, gui_layout::to_imvec4(p.panel));
    ImGui::PushStyleColor(ImGuiCol_Border, gui_layout::to_imvec4(p.border));
    ImGui::SetNextItemWidth(width);
    ImGui::InputTextWithHint("##search", "Поиск модов", &app.search_text);
    // These pops match the two colours and three variables pushed above.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    gui_layout::register_element("search", min, ImVec2(min.x + width, min.y + kHeight));
    ImGui::SameLine(0, 16);
    show_catalog_header(app, p, kHeight);
}

void show_filter_chips(ManagerApp& app, const Palette& p, const CatalogListing& listing) {
    // kLabels[n] and listing.counts[n] are read for each n below kListFilters.size(), so their
    // order must follow kListFilters.
    constexpr const char* kLabels[] = {"Все", "Установленные", "Обновления", "Не установленные"};
    for (std::size_t n = 0; n < kListFilters.size(); ++n) {
        if (n > 0) ImGui::SameLine();
        const std::string text = fmt::format("{}  {}", kLabels[n], listing.counts[n]);
        const bool current = app.list_filter == kListFilters[n];
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const float width = text_width(text, gui_layout::kChipTextSize) + 24;
        // The current filter gets a stronger fill and info-coloured text and border; the others
        // get muted text.
        const auto r = current ? gui_layout::chip_button(text, width, 32, scaled(p.info, 0.14f), p.info, p.info, true)
                               : gui_layout::chip_button(text, width, 32, scaled(p.info, 0.04f), p.muted,
                                                         scaled(p.info, 0.24f), true);
        gui_layout::register_element(fmt::format("filter/{}", n), min, ImVec2(min.x + width, min.y + 32));
        // Only the filter changes here; the caller fetches the listing again afterwards.
        if (r.clicked) app.list_filter = kListFilters[n];
    }
}

// The popup with every tag of the card's mod.
void show_tag_chips(ManagerApp& app, const ModRelease& release) {
    ImGui::TextUnformatted("Теги мода");
    for (const std::string& tag : release.tags) {
        // Each tag click runs the tag search and closes the popup.
        const bool clicked = ImGui::Button(tag.c_str());
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        gui_layout::register_element(fmt::format("more-tags/{}/{}", release.id, tag), min, max);
        if (ImGui::IsItemHovered()) gui_layout::tooltip("Показать моды с этим тегом");
        if (clicked) {
            search_by_tag(app, tag);
            ImGui::CloseCurrentPopup();
        }
    }
}

void show_tag_popup(ManagerApp& app, const ModRelease& release, const Palette& p, ImVec2 min, ImVec2 max) {
    // The popup name includes the release id, so each card's popup is separate.
    const std::string popup = "more-tags" + release.id;
    const Hit hit = hit_area("more-tags", min, max, true);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (hit.hovered) draw->AddRectFilled(min, max, to_imu32(scaled(p.info, 0.12f)), 5);
    gui_layout::register_element(fmt::format("more-tags/{}", release.id), min, max);
    if (hit.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        gui_layout::tooltip("Показать все теги мода");
    }
    // A click only opens the popup; BeginPopup is called every frame and draws it while it stays
    // open.
    if (hit.clicked) ImGui::OpenPopup(popup.c_str());
    if (ImGui::BeginPopup(popup.c_str())) {
        show_tag_chips(app, release);
        ImGui::EndPopup();
    }
}

// The tag row: at most two chips, then "+N" for the rest.
void show_tag_row(ManagerApp& app, const ModRelease& release, const Palette& p, float x0, float x1, float B) {
    // B is the card's bottom edge; chips occupy B-28 to B-6, 22 px tall.
    constexpr float kSize = 10.5f;
    const float top = B - 28, bottom = B - 6;
    float x = x0;
    std::size_t drawn = 0;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (const std::string& tag : release.tags) {
        // Only two chips are ever drawn before the "+N" chip.
        if (drawn == 2) break;
        const bool more_follow = drawn + 1 < release.tags.size();
        // 44 px stays free for the "+N" chip whenever more tags follow. With 100 px left and more
        // to come, the room is 56, so an 80 px tag is cut to 56 px. Under 28 px of room stops the
        // row.
        const float room = (x1 - x) - (more_follow ? 44.0f : 0.0f);
        if (room < 28) break;
        const float width = std::min(text_width(tag, kSize) + 14, room);
        const ImVec2 min(x, top), max(x + width, top + 22);
        // Pushing the tag text keeps each chip's "tag" id distinct within the card.
        ImGui::PushID(tag.c_str());
        const Hit hit = hit_area("tag", min, max, true);
        ImGui::PopID();
        // A chip is lit while its tag is an active search chip or while it is hovered.
        const bool lit = tag_chip_active(app, tag) || hit.hovered;
        draw->AddRectFilled(min, max, to_imu32(scaled(p.info, lit ? 0.22f : 0.09f)), 5);
        draw->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                      to_imu32(scaled(p.info, lit ? 0.8f : 0.45f)), 5, 0, hit.focused ? 2.0f : 1.0f);
        centred_line(draw, tag, kSize, min, max, std::max(width - 12, 4.0f), p.info);
        gui_layout::register_element(fmt::format("tag/{}/{}", release.id, tag), min, max);
        if (hit.hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            gui_layout::tooltip(fmt::format("Показать моды с тегом «{}»", tag));
        }
        if (hit.clicked) search_by_tag(app, tag);
        x += width + 5;
        ++drawn;
    }
    // Tags skipped for lack of room count as remaining too: five tags with two drawn give "+3".
    const std::size_t remaining = release.tags.size() - drawn;
    // The "+N" chip is left out when it would get under 30 px.
    if (remaining == 0 || x1 - x < 30) return;
    const std::string text = fmt::format("+{}", remaining);
    const float width = std::min(text_width(text, kSize) + 8, x1 - x);
    const ImVec2 min(x, top), max(x + width, bottom);
    show_tag_popup(app, release, p, min, max);
    centred_line(draw, text, kSize, min, max, width, p.info);
}

void show_mark_button(ManagerApp& app, const ModRelease& release, const Palette& p, ImVec2 centre) {
    // The hit area is 46 px square around the centre; the drawn box is inset 7 px, so it is 32 px.
    const ImVec2 min(centre.x - 23, centre.y - 23), max(centre.x + 23, centre.y + 23);
    const bool enabled = mark_enabled(app, release);
    const Hit hit = hit_area("mark", min, max, enabled);
    gui_layout::register_element(fmt::format("mark/{}", release.id), min, max, enabled);

    const ImVec2 in_min(min.x + 7, min.y + 7), in_max(max.x - 7, max.y - 7);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    Colour fill = p.window, stroke = p.muted;
    const MarkLook look = mark_look(app, release);
    // Each comma expression sets both fill and stroke together.
    if (look == MarkLook::Removal) fill = scaled(p.danger, 0.09f), stroke = p.danger;
    if (look == MarkLook::Chosen) fill = scaled(p.accent, 0.09f), stroke = p.accent;
    draw->AddRectFilled(in_min, in_max, to_imu32(fill), 5);
    draw->AddRect(in_min, in_max, to_imu32(stroke), 5, 0, 1.4f);
    if (look == MarkLook::Removal) {
        // The removal look is a cross of two diagonals, inset a further 7 px.
        const ImVec2 a(in_min.x + 7, in_min.y + 7), b(in_max.x - 7, in_max.y - 7);
        draw->AddLine(a, b, to_imu32(p.danger), 2.4f);
        draw->AddLine(ImVec2(a.x, b.y), ImVec2(b.x, a.y), to_imu32(p.danger), 2.4f);
    } else if (look == MarkLook::Chosen) {
        const float mid = (in_min.y + in_max.y) / 2, cx = (in_min.x + in_max.x) / 2;
        const ImVec2 points[] = {ImVec2(in_min.x + 6, mid), ImVec2(cx - 1, mid + 5), ImVec2(in_max.x - 6, in_min.y + 7)};
        draw->AddPolyline(points, 3, to_imu32(p.accent), 0, 2.4f);
    }
    // The last item is this button's hit area, so its tooltip shows even when the button is
    // disabled.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) gui_layout::tooltip(mark_hover_text(app, release));
    if (hit.clicked) {
        // A click both toggles the mod's selection and makes it the selected card.
        toggle_selection(app, release);
        select_mod(app, release.id);
    }
}

void show_card_icon(ManagerApp& app, const ModRelease& release, const Palette& p, ImVec2 min, ImVec2 max) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (release.icon) {
        const auto texture = app.image_textures.find(*release.icon);
        const auto size = app.image_sizes.find(*release.icon);
        // The texture and its size are both needed; if either is missing, the image is treated as
        // not loaded.
        if (texture != app.image_textures.end() && size != app.image_sizes.end()) {
            gui_layout::paint_image_fit(draw, reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture->second)),
                                        ImVec2(static_cast<float>(size->second.width),
                                               static_cast<float>(size->second.height)),
                                        min, max);
            return;
        }
        const ImRect clip(draw->GetClipRectMin(), draw->GetClipRectMax());
        // A fetch starts only when the icon lies inside the visible clip rectangle and fewer than
        // kMaxImagesPending fetches are pending. Meanwhile the generated icon below is painted.
        if (clip.Overlaps(ImRect(min, max)) && app.image_pending.size() < kMaxImagesPending)
            spawn_image_fetch(app, *release.icon);
    }
    // The generated icon is derived from the release id.
    gui_layout::paint_mod_icon(draw, min, max, release.id, p);
}

void show_card(ManagerApp& app, const ModRelease& release, const Palette& p, float cards_width) {
    const bool has_tags = !release.tags.empty();
    // The card takes the smaller of the available width and the list's width.
    const float width = std::min(ImGui::GetContentRegionAvail().x, cards_width);
    // Cards with tags are 22 px taller to hold the tag row.
    const float height = has_tags ? 116 : 94;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + height);
    // The layout advances even for cards out of view, so the scroll height counts every card.
    ImGui::ItemSize(ImRect(min, max));
    const float L = min.x, T = min.y, R = max.x, B = max.y;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImRect visible(draw->GetClipRectMin(), draw->GetClipRectMax());
    if (!visible.Overlaps(ImRect(min, max))) {
        // Out of view: only the hit area keeps its place for the registry.
        gui_layout::register_element(fmt::format("card/{}", release.id), min, max);
        return;
    }
    // The card's own area allows overlap, so the tag chips and mark button drawn later take clicks
    // first.
    const Hit card = hit_area("card", min, max, true, true);
    gui_layout::register_element(fmt::format("card/{}", release.id), min, max);
    const bool selected = app.selected_mod == release.id;
    draw->AddRectFilled(min, max, to_imu32(card.hovered ? mix(p.panel, p.info, 0.035f) : p.panel), 10);
    const float stroke = selected ? 1.5f : 1.0f;
    // The border is inset by half its stroke so the line stays inside the card.
    draw->AddRect(ImVec2(L + stroke / 2, T + stroke / 2), ImVec2(R - stroke / 2, B - stroke / 2),
                  to_imu32(selected ? p.info : p.border), 10, 0, stroke);

    const float cy = (T + B) / 2;
    show_card_icon(app, release, p, ImVec2(L + 40 - kIconSide / 2, cy - kIconSide / 2),
                   ImVec2(L + 40 + kIconSide / 2, cy + kIconSide / 2));

    // The text column runs from past the icon, at L+80, to before the mark button, at R-56.
    const float x0 = L + 80, x1 = R - 56;
    constexpr float kTitleSize = 14, kLineSize = 10.5f;
    const auto title = gui_layout::wrap_text_lines(strip_maker_prefix(release), platform::ui_font(kTitleSize),
                                                   kTitleSize, std::max(x1 - x0, 1.0f), 2);
    const float title_height = kTitleSize * static_cast<float>(title.size());
    const float r = has_tags ? 32 : 10;
    // This centres the title plus 39 px of version and badge lines between T+10 and B-r, where r
    // keeps clear of the tag row. For T=0, B=94 and one title line: floor(47 - 26.5) = 20.
    const float y0 = std::floor(((T + 10) + (B - r)) / 2 - (title_height + 39) / 2);
    for (std::size_t i = 0; i < title.size(); ++i)
        draw_text(draw, title[i], kTitleSize, ImVec2(x0, y0 + kTitleSize * static_cast<float>(i)), p.text);
    // The version line sits 10 px below the title, and the badge 29 px below it.
    draw_text(draw, card_version_line(app, release), kLineSize, ImVec2(x0, y0 + title_height + 10), p.muted);
    const CardBadge badge = card_badge(app, release);
    draw_text(draw, badge.text, kLineSize, ImVec2(x0, y0 + title_height + 29), tone_colour(p, badge.tone));

    if (has_tags) show_tag_row(app, release, p, x0, x1, B);
    show_mark_button(app, release, p, ImVec2(R - 29, cy));
    // The card's own click is applied last and only selects; it does not toggle the selection.
    if (card.clicked) select_mod(app, release.id);
}

void show_catalog_cards(ManagerApp& app, const Palette& p, const CatalogListing& listing, float cards_width) {
    // An empty listing shows the text of empty_list_text instead and records it as
    // "empty-list/{text}".
    if (listing.visible.empty()) {
        gui_layout::add_space(18);
        const char* text = empty_list_text(app);
        gui_layout::wrapped_text(text, 13, p.muted);
        gui_layout::register_element(fmt::format("empty-list/{}", text), ImGui::GetItemRectMin(),
                                     ImGui::GetItemRectMax(), false);
        return;
    }
    // Drawn from the view itself: a card's clicks change the selection, the
    // search text and the images, not the view's entries. Should one ever
    // change the view, the rest waits for the next frame's listing.
    const std::uint64_t revision = app.view_revision;
    for (std::size_t index : listing.visible) {
        // The bound check also stops at indices that no longer fit the view's mods.
        if (app.view_revision != revision || index >= app.catalog_view.mods.size()) break;
        const ModRelease& release = app.catalog_view.mods[index];
        // The release id scopes the ids of "card", "tag", "mark" and "more-tags" inside this card.
        ImGui::PushID(release.id.c_str());
        show_card(app, release, p, cards_width);
        ImGui::PopID();
        gui_layout::add_space(kCardGap);
    }
}

void show_cards_scroll(ManagerApp& app, const Palette& p, const CatalogListing& listing, float cards_width,
                       float height) {
    ScrollStyle style(p);
    // Zero vertical spacing leaves kCardGap as the only gap. This variable stays pushed through
    // the child and is popped after EndChild, while padding and background affect only BeginChild
    // and are popped right after it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::BeginChild("cards", ImVec2(cards_width, height), false);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    // When the vertical scrollbar shows, cards are narrowed by its width plus 4 px: 350 px with a
    // 14 px bar gives 332.
    const float inner = cards_width - (ImGui::GetCurrentWindow()->ScrollbarY ? ImGui::GetStyle().ScrollbarSize + 4 : 0);
    show_catalog_cards(app, p, listing, inner);
    ImGui::EndChild();
    ImGui::PopStyleVar();
    gui_layout::register_element("cards", min, ImVec2(min.x + cards_width, min.y + height));
}

}  // namespace

void show_catalog_screen(ManagerApp& app, FrameContext& frame) {
    const Palette& p = gui_layout::current_palette();
    // The settings page replaces the whole catalog layout, inside its own styled scroll child.
    if (app.screen == Screen::Settings) {
        ScrollStyle style(p);
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 size = ImGui::GetContentRegionAvail();
        ImGui::BeginChild("settings-scroll", size, false);
        show_settings(app, frame);
        ImGui::EndChild();
        gui_layout::register_element("settings-scroll", min, ImVec2(min.x + size.x, min.y + size.y));
        return;
    }

    show_search_field(app, p);
    gui_layout::add_space(8);
    // The list follows the search typed this frame.
    const CatalogListing& listing = catalog_listing(app);
    show_filter_chips(app, p, listing);
    gui_layout::add_space(8);

    // The list, and the selection on it, after the chips' clicks.
    const CatalogListing& now = catalog_listing(app);

    const float w = ImGui::GetContentRegionAvail().x;
    // Cards take 29% of the width, kept within 310 to 390 px, and the detail column gets the rest
    // less a 20 px gap, at least 400 px. At 1200 px the widths are 348 and 832; at 600 px they are
    // 310 and 400, wider than the window.
    const float cards_width = std::clamp(0.29f * w, 310.0f, 390.0f);
    const float detail_width = std::max(w - cards_width - 20, 400.0f);
    const float height = std::max(ImGui::GetContentRegionAvail().y, 1.0f);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    show_cards_scroll(app, p, now, cards_width, height);

    // The detail column starts at the cards' top, 20 px to their right.
    ImGui::SetCursorScreenPos(ImVec2(top.x + cards_width + 20, top.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // This outer child never scrolls; show_detail_column opens its own scroll child inside it.
    ImGui::BeginChild("detail-column", ImVec2(detail_width, height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    {
        // The scroll style is scoped inside the child, so its pops happen before EndChild.
        ScrollStyle style(p);
        show_detail_column(app, frame);
    }
    ImGui::EndChild();
}

}  // namespace zode::gui
