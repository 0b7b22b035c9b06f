#include "gui_gallery/media_viewer.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "gui_layout/elements.hpp"
#include "gui_layout/layout.hpp"
#include "gui_layout/mod_icon.hpp"
#include "media_stream/player_thread.hpp"
#include "platform/fonts.hpp"

namespace zode::gui_gallery {

namespace {

using gui_layout::Colour;
using gui_layout::mix;
using gui_layout::Palette;
using gui_layout::Response;
using gui_layout::rounded_to_32nds;
using gui_layout::scaled;
using gui_layout::to_imu32;

constexpr float kButton = 34;
constexpr float kStroke = 1.8f;
constexpr float kMuted = 0.001f;
constexpr double kUnmuteFloor = 0.05;

ImGuiID id_of(std::string_view text) { return ImGui::GetID(text.data(), text.data() + text.size()); }

float text_width(std::string_view text, float size) {
    if (text.empty()) return 0;
    return platform::ui_font(size)->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

void draw_text(ImDrawList* draw, std::string_view text, float size, ImVec2 at, Colour colour) {
    draw->AddText(platform::ui_font(size), size, at, to_imu32(colour), text.data(), text.data() + text.size());
}

void tooltip(std::string_view text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

// A press-and-drag area: held while the pointer holds it, released in the
// frame the hold ends (over it or not).
struct Drag {
    bool hovered = false;
    bool held = false;
    bool released = false;
};

Drag drag_area(ImGuiID id, const ImRect& bb, bool enabled) {
    Drag d;
    if (!enabled) {
        ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_Disabled);
        return d;
    }
    if (!ImGui::ItemAdd(bb, id)) return d;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &d.hovered, &d.held, 0);
    d.released = pressed || ImGui::IsItemDeactivated();
    return d;
}

// The seek bar's and the volume slider's look: a 4-point track inset by 4,
// the part up to the knob and the knob in the info colour.
void paint_track(ImDrawList* draw, const ImRect& bb, float t, bool big_knob, const Palette& palette) {
    const float left = bb.Min.x + 4;
    const float width = std::max(bb.GetWidth() - 8, 1.0f);
    const float cy = (bb.Min.y + bb.Max.y) / 2;
    draw->AddRectFilled(ImVec2(left, cy - 2), ImVec2(left + width, cy + 2), to_imu32(palette.border), 2);
    const float knob = left + width * std::clamp(t, 0.0f, 1.0f);
    if (knob > left) draw->AddRectFilled(ImVec2(left, cy - 2), ImVec2(knob, cy + 2), to_imu32(palette.info), 2);
    draw->AddCircleFilled(ImVec2(knob, cy), big_knob ? 5.0f : 3.5f, to_imu32(palette.info), 16);
}

float pointer_fraction(const ImRect& bb) {
    const float left = bb.Min.x + 4;
    const float width = std::max(bb.GetWidth() - 8, 1.0f);
    return std::clamp((ImGui::GetIO().MousePos.x - left) / width, 0.0f, 1.0f);
}

void arc(ImDrawList* draw, ImVec2 c, float radius, float from, float span, int points, ImU32 colour) {
    draw->PathClear();
    for (int i = 0; i < points; ++i) {
        const float a = from + span * static_cast<float>(i) / static_cast<float>(points - 1);
        draw->PathLineTo(ImVec2(c.x + radius * std::cos(a), c.y + radius * std::sin(a)));
    }
    draw->PathStroke(colour, 0, kStroke);
}

void paint_icon(ImDrawList* draw, ImVec2 c, PlayerButton kind, bool alternative, ImU32 colour) {
    auto at = [&](float x, float y) { return ImVec2(c.x + x, c.y + y); };
    switch (kind) {
        case PlayerButton::Play:
            draw->AddTriangleFilled(at(-5, -8), at(8, 0), at(-5, 8), colour);
            break;
        case PlayerButton::Pause:
            draw->AddRectFilled(at(-5, -8), at(-2, 8), colour, 1);
            draw->AddRectFilled(at(3, -8), at(6, 8), colour, 1);
            break;
        case PlayerButton::Repeat:
            arc(draw, c, 8, 0.3f, 5.2f, 24, colour);
            draw->AddLine(at(2, -10), at(8, -9), colour, kStroke);
            draw->AddLine(at(8, -9), at(7, -3), colour, kStroke);
            break;
        case PlayerButton::Sound: {
            const ImVec2 speaker[] = {at(-9, -4), at(-5, -4), at(0, -9), at(0, 9), at(-5, 4), at(-9, 4)};
            draw->AddConvexPolyFilled(speaker, 6, colour);
            if (alternative) {
                draw->AddLine(at(4, -4), at(11, 4), colour, kStroke);
                draw->AddLine(at(4, 4), at(11, -4), colour, kStroke);
            } else {
                arc(draw, c, 6, -0.85f, 1.7f, 14, colour);
                arc(draw, c, 10, -0.85f, 1.7f, 14, colour);
            }
            break;
        }
        case PlayerButton::Expand:
            for (float dx : {-1.0f, 1.0f})
                for (float dy : {-1.0f, 1.0f}) {
                    // Expand: corners far out, arms inwards; collapse: near the centre, arms outwards.
                    const float reach = alternative ? 3 : 8;
                    const float arm = alternative ? 5 : -5;
                    const ImVec2 corner = at(reach * dx, reach * dy);
                    draw->AddLine(corner, ImVec2(corner.x + arm * dx, corner.y), colour, kStroke);
                    draw->AddLine(corner, ImVec2(corner.x, corner.y + arm * dy), colour, kStroke);
                }
            break;
    }
}

Response chip(std::string_view text, float width, const Palette& palette, bool enabled = true) {
    ImGui::SameLine();
    return gui_layout::chip_button(text, width, 30, palette.panel, palette.text, palette.border, enabled);
}

// A label of one line, vertically centred on a 30-point toolbar row.
void toolbar_label(std::string_view text, Colour colour, bool first) {
    if (!first) ImGui::SameLine();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float size = platform::kBodyTextSize;
    const float w = text_width(text, size);
    ImGui::ItemSize(ImVec2(w, 30));
    draw_text(ImGui::GetWindowDrawList(), text, size, ImVec2(pos.x, std::floor(pos.y + (30 - size) / 2)), colour);
}

}  // namespace

void paint_image_fit(ImDrawList* draw, const Picture& picture, ImVec2 min, ImVec2 max) {
    if (!picture.texture) return;
    gui_layout::paint_image_fit(draw, picture.texture,
                                ImVec2(static_cast<float>(picture.width), static_cast<float>(picture.height)), min, max);
}

Zoom zoom_in(Zoom zoom, double fit_scale) {
    const double current = zoom.fit ? fit_scale : zoom.factor;
    return Zoom{false, std::clamp(current * kZoomStep, kMinZoom, kMaxZoom)};
}

Zoom zoom_out(Zoom zoom, double fit_scale) {
    const double current = zoom.fit ? fit_scale : zoom.factor;
    return Zoom{false, std::clamp(current / kZoomStep, kMinZoom, kMaxZoom)};
}

bool show_media_caption(std::string_view kind, unsigned index, unsigned count, const std::optional<Picture>& shown,
                        bool is_video, const CaptionColours& colours, float width) {
    constexpr float kSize = 10.5f;
    constexpr float kChipWidth = 164, kChipHeight = 32;
    std::string text = fmt::format("{} · {} / {}", kind, index + 1, count);
    if (shown) text += fmt::format(" · {}×{}", shown->width, shown->height);
    // One row: the text at its left, the button at its right end.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float text_w = text_width(text, kSize);
    const float height = is_video ? kSize + 6 : kChipHeight;
    const ImVec2 at(pos.x, std::floor(pos.y + (height - kSize) / 2));
    draw_text(ImGui::GetWindowDrawList(), text, kSize, at, colours.text);
    gui_layout::register_element(text, at, ImVec2(at.x + text_w, at.y + kSize), false);
    if (is_video) {
        ImGui::ItemSize(ImVec2(text_w, height));
        return false;
    }
    ImGui::SetCursorScreenPos(ImVec2(pos.x + std::max(width - kChipWidth, text_w + 12), pos.y));
    const bool loaded = shown.has_value();
    return gui_layout::chip_button("Открыть скриншот", kChipWidth, kChipHeight, colours.chip_fill, colours.chip_text,
                                   colours.chip_border, loaded)
               .clicked &&
           loaded;
}

ToolbarActions show_viewer_toolbar(const ViewerView& view, Zoom& zoom, const Palette& palette) {
    ToolbarActions actions;
    toolbar_label(fmt::format("{} · {}×{}", view.is_video ? "Видео" : "Скриншот", view.picture.width,
                              view.picture.height),
                  palette.text, true);
    if (!view.is_video) {
        if (chip("‹", 30, palette, view.media_index != 0).clicked) actions.previous = true;
        if (chip("›", 30, palette, view.media_index + 1 < view.screenshot_count).clicked) actions.next = true;
        if (chip("Вписать", 85, palette).clicked) zoom = Zoom{};
        if (chip("100%", 68, palette).clicked) zoom = Zoom{false, 1.0};
        if (chip("−", 30, palette).clicked) zoom = zoom_out(zoom, view.fit_scale);
        const double current = zoom.fit ? view.fit_scale : zoom.factor;
        toolbar_label(fmt::format("{}%", std::lround(current * 100)), palette.muted, false);
        if (chip("+", 30, palette).clicked) zoom = zoom_in(zoom, view.fit_scale);
    }
    // Full screen and close at the right end.
    ImGui::SameLine();
    const float spare = ImGui::GetContentRegionAvail().x - (155 + 158 + ImGui::GetStyle().ItemSpacing.x);
    if (spare > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + spare);
    if (gui_layout::chip_button(view.fullscreen ? "В оконный режим" : "На весь экран", 155, 30, palette.panel,
                                palette.text, palette.border, true)
            .clicked)
        actions.fullscreen = !view.fullscreen;
    if (chip("Закрыть просмотр", 158, palette).clicked) actions.close = true;
    return actions;
}

void center_picture(ImVec2 display) {
    const ImVec2 visible = ImGui::GetContentRegionAvail();
    const float dx = rounded_to_32nds(std::max(0.0f, (visible.x - display.x) / 2));
    const float dy = rounded_to_32nds(std::max(0.0f, (visible.y - display.y) / 2));
    const ImVec2 start = ImGui::GetCursorPos();
    // The content covers the visible area at least, so a centred picture never scrolls off it.
    ImGui::SetCursorPos(start);
    ImGui::Dummy(ImVec2(std::max(visible.x, display.x), 0));
    ImGui::SetCursorPos(ImVec2(start.x + dx, start.y + dy));
}

void show_picture(const Picture& picture, ImVec2 display) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Image(picture.texture, display);
    gui_layout::register_element("original-photo", min, ImVec2(min.x + display.x, min.y + display.y));
}

ToolbarActions show_media_viewer(const ViewerView& view, Zoom& zoom, const Palette& palette,
                                 const std::function<void()>& player_controls) {
    ToolbarActions actions = show_viewer_toolbar(view, zoom, palette);
    // 8 points below the toolbar, without ImGui's item spacing.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, ImGui::GetItemRectMax().y + 8));
    const ImVec2 free = ImGui::GetContentRegionAvail();
    if (view.is_video) {
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const ImVec2 size(free.x, std::max(free.y - 90, 120.0f));
        ImGui::Dummy(size);
        paint_image_fit(ImGui::GetWindowDrawList(), view.picture, pos, ImVec2(pos.x + size.x, pos.y + size.y));
        if (player_controls) player_controls();
        return actions;
    }
    const ImVec2 area(std::max(free.x, 32.0f), std::max(free.y, 32.0f));
    const float pw = static_cast<float>(std::max(view.picture.width, 1u));
    const float ph = static_cast<float>(std::max(view.picture.height, 1u));
    const float scale = zoom.fit ? std::min(area.x / pw, area.y / ph) : static_cast<float>(zoom.factor);
    const ImVec2 display(pw * scale, ph * scale);

    const Colour track = mix(palette.window, palette.border, 0.35f);
    const Colour handle = mix(palette.border, palette.info, 0.45f);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, gui_layout::to_imvec4(track));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, gui_layout::to_imvec4(handle));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered,
                          gui_layout::to_imvec4(mix(palette.border, palette.info, 0.75f)));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, gui_layout::to_imvec4(palette.info));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarRounding, 4);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::BeginChild("original-photo-scroll", area, false, ImGuiWindowFlags_HorizontalScrollbar);
    center_picture(display);
    show_picture(view.picture, display);
    ImGui::EndChild();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(4);
    return actions;
}

Response paint_player_button(ImVec2 min, ImVec2 max, PlayerButton kind, bool alternative, const Palette& palette,
                             std::string_view hover_text, bool enabled) {
    const ImRect bb(min, max);
    const ImGuiID id = id_of(hover_text);
    Response r{min, max};
    r.enabled = enabled;
    if (!enabled) {
        ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_Disabled);
    } else if (ImGui::ItemAdd(bb, id)) {
        bool held = false;
        r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &held, 0);
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        r.focused = g.NavId == id && !g.NavDisableHighlight;
    }
    tooltip(hover_text);
    Colour fill = palette.panel;
    if (r.hovered) fill = mix(fill, palette.text, 0.045f);
    if (!enabled) fill = scaled(fill, 0.5f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, to_imu32(fill), 5);
    if (r.focused) draw->AddRect(min, max, to_imu32(palette.info), 5, 0, 1);
    const Colour icon = enabled ? palette.text : scaled(palette.muted, 0.4f);
    paint_icon(draw, ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2), kind, alternative, to_imu32(icon));
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    gui_layout::register_element(hover_text, min, max, enabled);
    return r;
}

PlayerRequests show_player_controls(const media::PlayerStatus& status, const std::optional<Picture>& video,
                                    bool viewer_open, std::optional<double>& seek_drag, double& saved_volume,
                                    const Palette& palette) {
    PlayerRequests requests;
    const bool interactive = !status.error && status.ready;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float width = ImGui::GetContentRegionAvail().x;

    // Seek bar: the knob follows a drag, the seek goes out on release.
    {
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const ImRect bb(pos, ImVec2(pos.x + width, pos.y + 18));
        ImGui::ItemSize(bb);
        const bool live = interactive && status.duration > 0;
        const Drag d = drag_area(ImGui::GetID("player-seek"), bb, live);
        if (d.held) seek_drag = pointer_fraction(bb) * status.duration;
        if (d.hovered) ImGui::SetTooltip("%s", media::format_play_time(pointer_fraction(bb) * status.duration).c_str());
        if (d.released && seek_drag) {
            requests.seek = *seek_drag;
            seek_drag.reset();
        }
        const double shown = seek_drag.value_or(status.position);
        paint_track(draw, bb, static_cast<float>(shown / std::max(status.duration, 0.1)), d.hovered || d.held,
                    palette);
        gui_layout::register_element("player-seek", bb.Min, bb.Max, live);
    }
    const double position = seek_drag.value_or(status.position);

    // The row of buttons.
    const ImVec2 row = ImGui::GetCursorScreenPos();
    ImGui::ItemSize(ImVec2(width, 36));
    const float top = row.y + 1;
    auto square = [&](float x) { return std::pair{ImVec2(x, top), ImVec2(x + kButton, top + kButton)}; };

    {
        auto [min, max] = square(row.x);
        PlayerButton kind = PlayerButton::Pause;
        const char* hover = "Пауза";
        if (status.ended) {
            kind = PlayerButton::Repeat;
            hover = "Повторить";
        } else if (status.paused) {
            kind = PlayerButton::Play;
            hover = "Воспроизвести";
        }
        if (paint_player_button(min, max, kind, false, palette, hover, interactive).clicked) {
            if (status.ended) {
                requests.seek = 0;
                requests.pause = false;
            } else {
                requests.pause = !status.paused;
            }
        }
    }
    {
        const bool muted = status.volume <= kMuted;
        auto [min, max] = square(row.x + 42);
        if (paint_player_button(min, max, PlayerButton::Sound, muted, palette,
                                muted ? "Включить звук" : "Выключить звук", interactive)
                .clicked) {
            if (muted) {
                requests.volume = std::max(saved_volume, kUnmuteFloor);
            } else {
                saved_volume = status.volume;
                requests.volume = 0;
            }
        }
    }
    const float slider_left = row.x + 42 + kButton + 5;
    double shown_volume = requests.volume.value_or(status.volume);
    {
        const ImRect bb(ImVec2(slider_left, top), ImVec2(slider_left + 78, top + 34));
        const Drag d = drag_area(ImGui::GetID("player-volume"), bb, interactive);
        if (d.held) {
            const double volume = pointer_fraction(bb);
            requests.volume = volume;
            if (volume > kMuted) saved_volume = volume;
            shown_volume = volume;
        }
        paint_track(draw, bb, static_cast<float>(shown_volume), d.hovered || d.held, palette);
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("Громкость: %ld%%", std::lround(shown_volume * 100));
        gui_layout::register_element("player-volume", bb.Min, bb.Max, interactive);
        gui_layout::register_element("Громкость", bb.Min, bb.Max, interactive);  // its accessible label
    }
    {
        const std::string times = media::format_play_time(position) + " / " + media::format_play_time(status.duration);
        draw_text(draw, times, 11, ImVec2(slider_left + 78 + 12, std::floor(top + (kButton - 11) / 2)), palette.text);
        gui_layout::register_element(times, ImVec2(slider_left + 90, top), ImVec2(slider_left + 90, top + kButton),
                                     false);
    }
    {
        const float expand_left = row.x + width - kButton;
        auto [min, max] = square(expand_left);
        if (paint_player_button(min, max, PlayerButton::Expand, viewer_open, palette,
                                viewer_open ? "Вернуться к карточке" : "Развернуть видео", video.has_value())
                .clicked)
            requests.toggle_viewer = true;
        if (width > 570 && video) {
            const std::string size = fmt::format("{}×{} · Оригинал", video->width, video->height);
            const float w = text_width(size, 10.5f);
            draw_text(draw, size, 10.5f, ImVec2(expand_left - 12 - w, std::floor(top + (kButton - 10.5f) / 2)),
                      palette.muted);
        }
    }
    return requests;
}

}  // namespace zode::gui_gallery
