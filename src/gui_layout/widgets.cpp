/*
 * Paints the styled widgets into the window's draw list while telling ImGui's layout and input
 * about each one. A widget reserves its rectangle with ItemSize (paint_chip leaves placing to its
 * caller), gets hover, click and keyboard focus through interact, and paints with widget_colors
 * for the current dark flag. Most then register their rectangle with register_element. Clickable
 * ids are hashed from the label in the current ID stack, so two with the same label in one scope
 * share an id. button_row builds on styled_button, check_box and radio_button on toggle_row, and
 * chip_button on paint_chip.
 */
#include "gui_layout/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gui_layout/elements.hpp"
#include "gui_layout/layout.hpp"
#include "gui_layout/theme.hpp"
#include "platform/fonts.hpp"

namespace zode::gui_layout {
namespace {

// Corner radius of buttons, chips and cards.
constexpr float kCornerRadius = 7;
// Dark label on the accent fill of a primary button, the same in both themes.
constexpr Colour kPrimaryLabel{26, 24, 20, 255};

// Hashes the text's bytes in the current ID stack; no terminating zero is needed.
ImGuiID id_of(std::string_view text) { return ImGui::GetID(text.data(), text.data() + text.size()); }

// Draws one line centred in the rectangle, clipped to it.
void centred_text(ImDrawList* draw, std::string_view text, float size, ImVec2 min, ImVec2 max, ImU32 colour) {
    ImFont* font = platform::ui_font(size);
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
    // Vertical centring uses the font size rather than the measured height, and both offsets are
    // floored. A box 44 high with size 15 puts the top at floor(14.5) = 14. The clip rectangle
    // hides text wider than the box.
    const ImVec2 at(std::floor(min.x + (max.x - min.x - extent.x) / 2), std::floor(min.y + (max.y - min.y - size) / 2));
    const ImVec4 clip(min.x, min.y, max.x, max.y);
    draw->AddText(font, size, at, colour, text.data(), text.data() + text.size(), 0, &clip);
}

// A single line at the left or right of its column, cut with "…" when too long.
void line_in_column(ImDrawList* draw, std::string_view text, float size, ImVec2 min, ImVec2 max, Colour colour,
                    bool right) {
    ImFont* font = platform::ui_font(size);
    // Only the first line wrap_text_lines returns for the column width is drawn; an empty result
    // draws an empty string.
    const std::vector<std::string> lines = wrap_text_lines(text, font, size, max.x - min.x, 1);
    const std::string& line = lines.empty() ? std::string() : lines.front();
    const float w = font->CalcTextSizeA(size, FLT_MAX, 0, line.data(), line.data() + line.size()).x;
    const float x = right ? max.x - w : min.x;
    const float y = std::floor(min.y + (max.y - min.y - size) / 2);
    draw->AddText(font, size, ImVec2(x, y), to_imu32(colour), line.data(), line.data() + line.size());
}

// Draws wrapped lines from `origin`; gives the height used.
float draw_lines(ImDrawList* draw, const std::vector<std::string>& lines, float size, ImVec2 origin, Colour colour) {
    ImFont* font = platform::ui_font(size);
    float y = origin.y;
    for (const std::string& line : lines) {
        draw->AddText(font, size, ImVec2(origin.x, y), to_imu32(colour), line.data(), line.data() + line.size());
        // Each line advances by the font size with no extra leading: three lines at 14 use 42.
        y += size;
    }
    return y - origin.y;
}

bool keyboard_focused(ImGuiID id) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // True only when nav sits on this id and ImGui is showing its highlight, so focus rings follow
    // keyboard navigation.
    return g.NavId == id && !g.NavDisableHighlight;
}

// The hit area of a clickable widget; only enabled ones sense anything.
Response interact(ImGuiID id, const ImRect& bb, bool enabled) {
    Response r{bb.Min, bb.Max};
    r.enabled = enabled;
    // A disabled widget still becomes an item, so AllowWhenDisabled hover checks and tooltips
    // work, but it reports nothing.
    if (!enabled) {
        ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_Disabled);
        return r;
    }
    // ItemAdd fails when the rectangle is clipped away; nothing is sensed then.
    if (!ImGui::ItemAdd(bb, id)) return r;
    bool held = false;
    r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &held, 0);
    r.focused = keyboard_focused(id);
    return r;
}

Response muted_label_impl(std::string_view text) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    wrapped_text(text, kMutedLabelSize, widget_colors().muted, 0, TextAlign::Centre);
    // The response spans from where the text began to the item's bottom-right corner; clicks are
    // not sensed.
    Response r{start, ImGui::GetItemRectMax()};
    r.hovered = ImGui::IsItemHovered();
    return r;
}

struct ButtonLook {
    Colour fill;
    Colour label;
    Colour stroke;
};

// Primary has accent fill and stroke with the dark label. Danger has a faint danger fill with
// danger text and stroke. Secondary, and any value the switch does not name, falls to a neutral
// panel fill.
ButtonLook look_of(ButtonKind kind) {
    const WidgetColors& c = widget_colors();
    switch (kind) {
        case ButtonKind::Primary: return {c.accent, kPrimaryLabel, c.accent};
        case ButtonKind::Danger: return {scaled(c.danger, 0.16f), c.danger, c.danger};
        case ButtonKind::Secondary: break;
    }
    return {mix(c.panel, c.border, 0.15f), c.text, c.border};
}

// A check box or radio button: the icon, 10 points, the label; 34 high.
Response toggle_row(std::string_view label, bool on, bool enabled, bool round) {
    constexpr float kIcon = 22, kGap = 10, kHeight = 34;
    // The hit area covers icon, gap and label: a label 80 wide gives 22 + 10 + 80 = 112 points.
    const float label_width = text_width(label, platform::kBodyTextSize);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImRect bb(pos, ImVec2(pos.x + kIcon + kGap + label_width, pos.y + kHeight));
    ImGui::ItemSize(bb);
    if (!enabled) ImGui::BeginDisabled();
    Response r = interact(id_of(label), bb, enabled);

    const WidgetColors& c = widget_colors();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 box_min(pos.x, pos.y + (kHeight - kIcon) / 2);
    const ImVec2 box_max(box_min.x + kIcon, box_min.y + kIcon);
    // Hover raises the fill from 15% to 35% toward the border colour. Hover or keyboard focus
    // switches the stroke to the muted colour, and focus also doubles its width.
    const Colour fill = r.hovered ? mix(c.panel, c.border, 0.35f) : mix(c.panel, c.border, 0.15f);
    const Colour stroke = r.hovered || r.focused ? c.muted : c.border;
    const ImVec2 centre((box_min.x + box_max.x) / 2, (box_min.y + box_max.y) / 2);
    if (round) {
        draw->AddCircleFilled(centre, kIcon / 2, to_imu32(fill), 24);
        draw->AddCircle(centre, kIcon / 2 - 0.5f, to_imu32(stroke), 24, r.focused ? 2.0f : 1.0f);
        if (on) draw->AddCircleFilled(centre, 5.5f, to_imu32(c.text), 16);
    } else {
        draw->AddRectFilled(box_min, box_max, to_imu32(fill), 4);
        draw->AddRect(ImVec2(box_min.x + 0.5f, box_min.y + 0.5f), ImVec2(box_max.x - 0.5f, box_max.y - 0.5f),
                      to_imu32(stroke), 4, 0, r.focused ? 2.0f : 1.0f);
        if (on) {
            // Check mark polyline runs from the left, down to the bottom near the centre, then up
            // to the top right, 2.2 points thick.
            const ImVec2 points[] = {ImVec2(box_min.x + 5.5f, centre.y + 0.5f), ImVec2(centre.x - 1.5f, box_max.y - 6),
                                     ImVec2(box_max.x - 5, box_min.y + 6)};
            draw->AddPolyline(points, 3, to_imu32(c.text), 0, 2.2f);
        }
    }
    ImFont* font = platform::ui_font(platform::kBodyTextSize);
    draw->AddText(font, platform::kBodyTextSize,
                  ImVec2(box_max.x + kGap, std::floor(pos.y + (kHeight - platform::kBodyTextSize) / 2)),
                  to_imu32(c.text), label.data(), label.data() + label.size());
    if (!enabled) ImGui::EndDisabled();
    register_element(label, bb.Min, bb.Max, enabled);
    return r;
}

}  // namespace

Response muted_label(std::string_view text) { return muted_label_impl(text); }
Response muted_label_owned(std::string text) { return muted_label_impl(text); }

Response card_frame(std::string_view title, std::string_view value, Colour value_colour) {
    constexpr float kMargin = 10, kStroke = 1, kRow = 22;
    const WidgetColors& c = widget_colors();
    const float available = ImGui::GetContentRegionAvail().x;
    // Leaves 10-point margins and 1-point strokes on both sides (22 in all), never below 100; 500
    // available gives 478.
    const float content_width = std::max(available - 22, 100.0f);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 inner(pos.x + kMargin + kStroke, pos.y + kMargin + kStroke);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;

    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Below 430 points the title and value stack in wrapped lines; otherwise they share one
    // 22-point row.
    const bool stacked = available < 430;
    // The title is body text of where the card stands: a dialog's is larger.
    const float title_size = ImGui::GetFontSize();
    std::vector<std::string> title_lines, value_lines;
    float content_height = kRow;
    if (stacked) {
        title_lines = wrap_text_lines(title, platform::ui_font(title_size), title_size, content_width);
        value_lines = wrap_text_lines(value, platform::ui_font(kCardValueSize), kCardValueSize, content_width);
        // Stacked height is title lines × title size + item spacing + value lines × value size.
        // Two title lines at 14, spacing 8 and one value line of size 16 give 28 + 8 + 16 = 52.
        content_height = title_size * static_cast<float>(title_lines.size()) +
                         ImGui::GetStyle().ItemSpacing.y + kCardValueSize * static_cast<float>(value_lines.size());
    }
    const ImVec2 outer_max(pos.x + content_width + 2 * (kMargin + kStroke),
                           pos.y + content_height + 2 * (kMargin + kStroke));
    draw->AddRectFilled(pos, outer_max, to_imu32(mix(c.panel, c.border, 0.09f)), kCornerRadius);
    draw->AddRect(ImVec2(pos.x + 0.5f, pos.y + 0.5f), ImVec2(outer_max.x - 0.5f, outer_max.y - 0.5f),
                  to_imu32(scaled(c.border, 0.65f)), kCornerRadius, 0, kStroke);
    if (stacked) {
        const float h = draw_lines(draw, title_lines, title_size, inner, c.text);
        // The title is registered as a non-clickable element under "card-title/" plus its text.
        register_element(std::string("card-title/").append(title), inner, ImVec2(inner.x + content_width, inner.y + h), false);
        draw_lines(draw, value_lines, kCardValueSize, ImVec2(inner.x, inner.y + h + ImGui::GetStyle().ItemSpacing.y),
                   value_colour);
    } else {
        // The value column takes its text width, at most half the content; the title gets the rest
        // minus spacing, at least 80. Content 478, value 60 and spacing 8 give a title column of
        // 410.
        const float value_column = std::min(text_width(value, kCardValueSize), content_width / 2);
        const float title_column = std::max(content_width - value_column - spacing, 80.0f);
        line_in_column(draw, title, title_size, inner, ImVec2(inner.x + title_column, inner.y + kRow), c.text, false);
        const float title_top = std::floor(inner.y + (kRow - title_size) / 2);
        register_element(std::string("card-title/").append(title), ImVec2(inner.x, title_top),
                         ImVec2(inner.x + title_column, title_top + title_size), false);
        const float value_left = inner.x + content_width - value_column;
        line_in_column(draw, value, kCardValueSize, ImVec2(value_left, inner.y),
                       ImVec2(value_left + value_column, inner.y + kRow), value_colour, true);
    }

    const ImRect bb(pos, outer_max);
    ImGui::ItemSize(bb);
    // Id 0 adds the card as an item without interaction, so the caller can still test hover.
    ImGui::ItemAdd(bb, 0);
    Response r{bb.Min, bb.Max};
    r.hovered = ImGui::IsItemHovered();
    return r;
}

Response styled_button(const StyledButton& button, float width, float height) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImRect bb(pos, ImVec2(pos.x + width, pos.y + height));
    ImGui::ItemSize(bb);
    if (!button.enabled) ImGui::BeginDisabled();
    Response r = interact(id_of(button.label), bb, button.enabled);

    ButtonLook look = look_of(button.kind);
    // Pressed look: hovered with the left button down tints 14% toward the text colour instead of
    // 7%.
    const bool held = r.hovered && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    if (r.hovered) look.fill = mix(look.fill, widget_colors().text, held ? 0.14f : 0.07f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(bb.Min, bb.Max, to_imu32(look.fill), kCornerRadius);
    draw->AddRect(ImVec2(bb.Min.x + 0.5f, bb.Min.y + 0.5f), ImVec2(bb.Max.x - 0.5f, bb.Max.y - 0.5f),
                  to_imu32(look.stroke), kCornerRadius, 0, r.focused ? 2.0f : 1.0f);
    centred_text(draw, button.label, kStyledButtonTextSize, bb.Min, bb.Max, to_imu32(look.label));
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (!button.enabled) ImGui::EndDisabled();
    register_element(button.label, bb.Min, bb.Max, button.enabled);
    return r;
}

std::optional<std::size_t> button_row(std::span<const StyledButton> buttons, std::span<const std::string_view> ids) {
    constexpr float kGap = 12, kHeight = 44, kMin = 150, kMax = 320;
    add_space(8);
    {
        // ImGui's separator would span the whole window; this one spans the row.
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const float w = ImGui::GetContentRegionAvail().x;
        ImGui::ItemSize(ImVec2(w, 6));
        // Floored and offset half a point so the 1-point line lands on one pixel row, 3 points
        // into its 6-point strip.
        const float y = std::floor(pos.y + 3) + 0.5f;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + w, y),
                                            ImGui::GetColorU32(ImGuiCol_Separator), 1);
    }
    add_space(6);

    const float available = ImGui::GetContentRegionAvail().x;
    std::vector<float> widths;
    float total = 0;
    for (const StyledButton& b : buttons) {
        // Each width is the label width plus 48, kept within 150–320 and then within the available
        // width: a 60-wide label gives 150, a 300-wide one 320.
        const float w = std::min(std::clamp(text_width(b.label, kStyledButtonTextSize) + 48, kMin, kMax), available);
        widths.push_back(w);
        total += w;
    }
    // Gaps come only between buttons: n buttons add n − 1 gaps of 12.
    if (!buttons.empty()) total += kGap * static_cast<float>(buttons.size() - 1);

    std::optional<std::size_t> clicked;
    auto press = [&](std::size_t i, float width) {
        const Response r = styled_button(buttons[i], width, kHeight);
        // Besides its label, button i also registers under ids[i] when that id is given.
        if (i < ids.size()) register_element(ids[i], r.min, r.max, r.enabled);
        // If several buttons click in one frame, the later index is kept.
        if (r.clicked) clicked = i;
    };
    const float left = ImGui::GetCursorScreenPos().x;
    // If the row fits, the buttons share one line, centred. Widths 150 and 150 with one gap give
    // 312, so in 400 points the row starts 44 in.
    if (total <= available) {
        const float y = ImGui::GetCursorScreenPos().y;
        float x = left + rounded_to_32nds(std::max(0.0f, (available - total) / 2));
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            ImGui::SetCursorScreenPos(ImVec2(x, y));
            press(i, widths[i]);
            x += widths[i] + kGap;
        }
    } else {
        // Otherwise each button gets the same width, min(available, 320), centred and stacked one
        // below another. styled_button's ItemSize moves the cursor down between them.
        const float w = std::min(available, kMax);
        const float offset = rounded_to_32nds(std::max(0.0f, (available - w) / 2));
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            ImGui::SetCursorScreenPos(ImVec2(left + offset, ImGui::GetCursorScreenPos().y));
            press(i, w);
        }
    }
    return clicked;
}

Response chip_button(std::string_view text, float width, float height, Colour fill, Colour text_colour,
                     Colour stroke_colour, bool enabled) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 max(pos.x + width, pos.y + height);
    // Reserves the layout space, then paints; paint_chip alone never advances the cursor.
    ImGui::ItemSize(ImRect(pos, max));
    return paint_chip(text, pos, max, fill, text_colour, stroke_colour, enabled);
}

Response paint_chip(std::string_view text, ImVec2 min, ImVec2 max, Colour fill, Colour text_colour,
                    Colour stroke_colour, bool enabled) {
    const ImRect bb(min, max);
    Response r = interact(id_of(text), bb, enabled);
    // Hover tints the fill 4.5% toward the text colour. A disabled chip is never hovered and
    // instead has all three colours scaled by 0.5.
    if (r.hovered) fill = mix(fill, text_colour, 0.045f);
    if (!enabled) {
        fill = scaled(fill, 0.5f);
        text_colour = scaled(text_colour, 0.5f);
        stroke_colour = scaled(stroke_colour, 0.5f);
    }
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, to_imu32(fill), kCornerRadius);
    draw->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), to_imu32(stroke_colour),
                  kCornerRadius, 0, r.focused ? 2.0f : 1.0f);
    centred_text(draw, text, kChipTextSize, min, max, to_imu32(text_colour));
    register_element(text, min, max, enabled);
    return r;
}

void item_tooltip(std::string_view text) {
    // Wraps at 35 font sizes: a 14-point font gives 490.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) tooltip(text, ImGui::GetFontSize() * 35.0f);
}

void tooltip(std::string_view text, float wrap_width) {
    ImGui::BeginTooltip();
    // The wrap width becomes ImGui's wrap position, in the tooltip window's local coordinates.
    ImGui::PushTextWrapPos(wrap_width);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    {
        // The text registers inside a "tooltip" element scope, which closes before the tooltip
        // ends.
        ElementScope scope("tooltip");
        register_element(text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
    ImGui::EndTooltip();
}

Response check_box(std::string_view label, bool& value, bool enabled) {
    Response r = toggle_row(label, value, enabled, false);
    // Only check_box flips the caller's flag on a click; radio_button reports the click and leaves
    // selection to the caller.
    if (r.clicked) value = !value;
    return r;
}

Response radio_button(std::string_view label, bool selected, bool enabled) {
    return toggle_row(label, selected, enabled, true);
}

}  // namespace zode::gui_layout
