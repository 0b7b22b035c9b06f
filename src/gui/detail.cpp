/*
 * Draws the detail column for the selected mod. It shows a media gallery (a preview box, a
 * thumbnail strip and a caption), then the title, meta line, tags, community stats and votes, the
 * description or changelog tab, the action buttons and compatibility notes. show_detail_column
 * finds the selected mod in catalog_view and draws its body as a group on draw-list channel 1. The
 * rounded panel is then added on channel 0, behind the body, once the group's height is known.
 * g_column_top is set there each frame before show_preview reads it to size the preview.
 * Interactive rectangles are recorded through register_element.
 */
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "gui/model/catalog_view.hpp"
#include "gui/model/detail_model.hpp"
#include "gui/model/spawners.hpp"
#include "gui/model/video.hpp"
#include "gui/screens.hpp"
#include "gui/video_controls.hpp"
#include "gui_community/stats_view.hpp"
#include "gui_layout/elements.hpp"
#include "gui_layout/layout.hpp"
#include "gui_layout/mod_icon.hpp"
#include "gui_layout/theme.hpp"
#include "gui_layout/widgets.hpp"
#include "platform/fonts.hpp"

namespace zode::gui {

namespace {

namespace gl = gui_layout;
using gl::Colour;

// This dark colour is used for text on accent-filled chips.
constexpr Colour kChipDark{31, 28, 22, 255};

// The texture id is widened through uintptr_t into ImGui's pointer-typed texture id.
ImTextureID texture_of(TextureId id) { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id)); }

// The picture fitted into `min`..`max`, centred.
void paint_fitted(TextureId texture, TextureSize size, ImVec2 min, ImVec2 max) {
    // A zero texture means nothing is loaded, and nothing is drawn.
    if (texture == 0) return;
    gui_layout::paint_image_fit(ImGui::GetWindowDrawList(), texture_of(texture),
                                ImVec2(static_cast<float>(size.width), static_cast<float>(size.height)), min, max);
}

void centred_text(std::string_view text, float size, Colour colour, ImVec2 centre) {
    ImFont* font = platform::ui_font(size);
    // The text is measured without wrapping, then centred and floored to whole pixels.
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
    ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(std::floor(centre.x - extent.x / 2), std::floor(centre.y - extent.y / 2)),
                                        gl::to_imu32(colour), text.data(), text.data() + text.size());
}

// A message over the preview, also recorded as "media/text/{message}".
void preview_message(std::string_view text, float size, Colour colour, ImVec2 centre) {
    centred_text(text, size, colour, centre);
    const float w = gl::text_width(text, size);
    // The recorded rectangle comes from text_width and the font size, not from the measured extent
    // above.
    gl::register_element(fmt::format("media/text/{}", text), ImVec2(centre.x - w / 2, centre.y - size / 2),
                         ImVec2(centre.x + w / 2, centre.y + size / 2));
}

// A text of the column, also recorded as "text/{text}".
void detail_text(std::string_view text, float size, Colour colour) {
    gl::wrapped_text(text, size, colour);
    gl::register_element(fmt::format("text/{}", text), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), false);
}

// An invisible clickable rectangle at the current place.
bool clickable(const char* id, ImVec2 size, bool* hovered = nullptr) {
    const bool clicked = ImGui::InvisibleButton(id, size);
    if (hovered) *hovered = ImGui::IsItemHovered();
    return clicked;
}

struct Shown {
    TextureId texture = 0;
    TextureSize size{};
};

Shown shown_picture(const ManagerApp& app, const ModRelease& release, std::size_t index) {
    // The video frame wins when this item is in the player and has a nonzero texture. Next comes
    // the loaded image, whose size is zero when unknown. Otherwise texture 0 is returned.
    if (media_in_player(app, release, index) && app.video_texture && *app.video_texture != 0)
        return {*app.video_texture, app.video_texture_size};
    if (auto image = media_image(release, index)) {
        if (auto found = app.image_textures.find(*image); found != app.image_textures.end()) {
            auto size = app.image_sizes.find(*image);
            return {found->second, size == app.image_sizes.end() ? TextureSize{} : size->second};
        }
    }
    return {};
}

// Where the column's visible area starts, for the preview's height.
float g_column_top = 0;

// Play, pause, or the start again once the video ended.
void toggle_playback(ManagerApp& app) {
    // An ended video restarts from the start and is unpaused; otherwise the paused state flips.
    if (app.video_status.ended) {
        request_video_seek(app, 0);
        request_video_pause(app, false);
    } else {
        request_video_pause(app, !app.video_status.paused);
    }
}

void video_chip(ManagerApp& app, const Video& video, ImVec2 centre, std::string_view text) {
    // The chip is 190 by 42 px around the centre; show_preview records the same rectangle as
    // "media/play".
    const ImVec2 min(centre.x - 95, centre.y - 21), max(centre.x + 95, centre.y + 21);
    const bool enabled = !app.video_preparing && app.signed_repository.has_value();
    const auto& p = gl::current_palette();
    // The click is honoured only while enabled, that is not preparing and with a signed
    // repository.
    if (gl::paint_chip(text, min, max, p.accent, kChipDark, p.accent, enabled).clicked && enabled)
        spawn_video_fetch(app, video);
}

void step_media(ManagerApp& app, std::size_t count, int delta) {
    // Adding count-1 is a step back modulo count: with four items, back from 0 gives 3 and forward
    // from 3 gives 0. It is called only with count above 1.
    const std::size_t next = (app.media_index + (delta < 0 ? count - 1 : 1)) % count;
    // Stepping onto the same item leaves the video alone.
    if (next == app.media_index) return;
    stop_video(app);
    app.media_index = static_cast<unsigned>(next);
}

std::vector<std::string> show_media_strip(ManagerApp& app, const ModRelease& release, float width) {
    std::vector<std::string> visible;
    const auto& p = gl::current_palette();
    const std::size_t n = media_count(release);
    // Thumbnails are a fifth of the width less 32, kept within 86 to 160 px, at 16:9. For 600 px
    // that is 113.6 by 63.9.
    const float t = std::clamp((width - 32) / 5, 86.0f, 160.0f);
    const float h = t * 9 / 16;
    const std::string id = "gallery-thumbnails" + release.id;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
    // The strip is 14 px taller than the thumbnails and scrolls sideways when they overflow.
    ImGui::BeginChild(id.c_str(), ImVec2(width, h + 14), false, ImGuiWindowFlags_HorizontalScrollbar);
    // The scope is held by pointer so that reset() can end it before EndChild.
    auto scope = std::make_unique<gl::ElementScope>(id);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) ImGui::SameLine();
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 max(min.x + t, min.y + h);
        const std::string name = fmt::format("thumb/{}", i);
        const bool clicked = clickable(name.c_str(), ImVec2(t, h));
        gl::register_element(name, min, max);
        const auto image = media_image(release, i);
        // Only images of thumbnails in view are collected; the list goes to image_upkeep_after.
        if (image && ImGui::IsRectVisible(min, max)) visible.push_back(*image);
        draw->AddRectFilled(min, max, gl::to_imu32(p.window), 5);
        const Shown shown = image && app.image_textures.contains(*image)
                                ? Shown{app.image_textures.at(*image),
                                        app.image_sizes.contains(*image) ? app.image_sizes.at(*image)
                                                                         : TextureSize{}}
                                : Shown{};
        const ImVec2 c((min.x + max.x) / 2, (min.y + max.y) / 2);
        // A loaded picture fills the thumbnail inset by 2 px. Otherwise a screenshot shows its
        // one-based number. Video thumbnails always get a play mark on top.
        if (shown.texture)
            paint_fitted(shown.texture, shown.size, ImVec2(min.x + 2, min.y + 2), ImVec2(max.x - 2, max.y - 2));
        else if (media_is_screenshot(release, i))
            centred_text(fmt::format("{}", i + 1), 11, p.muted, c);
        if (!media_is_screenshot(release, i)) {
            draw->AddCircleFilled(c, 12, gl::to_imu32(p.panel));
            draw->AddTriangleFilled(ImVec2(c.x - 3, c.y - 5), ImVec2(c.x + 5, c.y), ImVec2(c.x - 3, c.y + 5),
                                    gl::to_imu32(p.accent));
        }
        const bool current = i == app.media_index;
        draw->AddRect(min, max, gl::to_imu32(current ? p.info : p.border), 5, 0, current ? 2.0f : 1.0f);
        // Clicking the current thumbnail does nothing; another one stops the video first.
        if (clicked && !current) {
            stop_video(app);
            app.media_index = static_cast<unsigned>(i);
        }
    }
    scope.reset();
    ImGui::EndChild();
    ImGui::PopStyleVar();
    return visible;
}

void show_preview(ManagerApp& app, const ModRelease& release, float content_width, FrameContext& frame) {
    const auto& p = gl::current_palette();
    const std::size_t n = media_count(release);
    const std::size_t i = app.media_index;
    const bool in_player = media_in_player(app, release, i);
    const Shown shown = shown_picture(app, release, i);
    // A zero height falls back to 16:9.
    const float aspect = shown.size.height ? static_cast<float>(shown.size.width) / static_cast<float>(shown.size.height)
                                           : 16.0f / 9.0f;
    // The space reserved below the preview holds the caption alone for one item, or the strip and
    // caption for more, plus 75 px for player controls.
    const float reserve = (n == 1 ? 121.0f : 186.0f) + (in_player ? 75.0f : 0.0f);
    // The height is the lesser of the window's height left below the column top less the reserve,
    // and the content width divided by the clamped aspect. Both are at least 180. With 900, 100,
    // three items and 600 px at 16:9, that is min(614, 337.5) = 337.5.
    const float height = std::min(std::max(180.0f, frame.input.height - g_column_top - reserve),
                                  std::max(180.0f, content_width / std::clamp(aspect, 0.3f, 5.0f)));

    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + content_width, min.y + height);
    // The box takes its place now and its click last, so that the chips
    // drawn over it get the pointer first.
    ImGui::Dummy(ImVec2(content_width, height));
    const ImVec2 after = ImGui::GetCursorScreenPos();
    // Hover also needs this window hovered, so a pointer over another window does not count.
    const bool box_hovered = ImGui::IsMouseHoveringRect(min, max) && ImGui::IsWindowHovered();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, gl::to_imu32(p.window), 10);
    draw->AddRect(min, max, gl::to_imu32(p.border), 10);
    if (shown.texture) paint_fitted(shown.texture, shown.size, ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1));
    const ImVec2 c((min.x + max.x) / 2, (min.y + max.y) / 2);
    // The box's click action is chosen while drawing and carried out only when its own button
    // fires at the end.
    enum class BoxClick { None, TogglePlayback, Retry, OpenViewer } on_click = BoxClick::None;

    if (const Video* video = media_video(release, i)) {
        app.video_visible = ImGui::IsRectVisible(min, max);
        if (!in_player) {
            video_chip(app, *video, c, app.video_preparing ? "Загружаю видео…" : "Смотреть видео");
        } else if (app.video_status.error) {
            draw->AddRectFilled(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1), gl::to_imu32(p.window), 9);
            preview_message("Не удалось воспроизвести видео", 13, p.muted, ImVec2(c.x, c.y - 28));
            video_chip(app, *video, ImVec2(c.x, c.y + 14), "Повторить");
        } else if (!shown.texture) {
            preview_message("Подготавливаю видео…", 12, p.muted, c);
        }
        const float x = ImGui::GetIO().MousePos.x;
        // Playback toggles only away from the 48 px side strips, where the previous and next chips
        // sit.
        if (in_player && shown.texture && x > min.x + 48 && x < max.x - 48) on_click = BoxClick::TogglePlayback;
    } else if (!shown.texture) {
        const auto image = media_image(release, i);
        const auto failed = image ? app.image_failed.find(*image) : app.image_failed.end();
        if (failed != app.image_failed.end()) {
            preview_message("Не удалось загрузить скриншот. Нажмите, чтобы повторить.", 12, p.muted, c);
            if (box_hovered) ImGui::SetTooltip("%s", failed->second.c_str());
            // Retry is chosen only when media_image returned a value, which the erase below relies
            // on.
            on_click = BoxClick::Retry;
        } else if (!app.signed_repository) {
            preview_message("Скриншот недоступен", 12, p.muted, c);
        } else {
            preview_message("Загружаю скриншот…", 12, p.muted, c);
        }
    } else {
        // A loaded screenshot opens the viewer.
        on_click = BoxClick::OpenViewer;
    }

    if (n > 1) {
        const float my = c.y;
        // The previous and next chips are 32 by 38 px, 8 px in from the box's sides and centred
        // vertically.
        const ImVec2 prev_min(min.x + 24 - 16, my - 19), next_min(max.x - 24 - 16, my - 19);
        const bool prev = gl::paint_chip("‹", prev_min, ImVec2(prev_min.x + 32, prev_min.y + 38), p.panel, p.text, p.border, true).clicked;
        gl::register_element("media/prev", prev_min, ImVec2(prev_min.x + 32, prev_min.y + 38));
        const bool next = gl::paint_chip("›", next_min, ImVec2(next_min.x + 32, next_min.y + 38), p.panel, p.text, p.border, true).clicked;
        gl::register_element("media/next", next_min, ImVec2(next_min.x + 32, next_min.y + 38));
        // Steps are applied only after both chips are drawn.
        if (prev) step_media(app, n, -1);
        if (next) step_media(app, n, 1);
    }
    if (const Video* video = media_video(release, i); video && (!in_player || app.video_status.error)) {
        // The play chip is recorded where video_chip drew it: centred before playback, or below
        // the error message.
        const ImVec2 chip = in_player ? ImVec2(c.x, c.y + 14) : c;
        gl::register_element("media/play", ImVec2(chip.x - 95, chip.y - 21), ImVec2(chip.x + 95, chip.y + 21),
                             !app.video_preparing && app.signed_repository.has_value());
    }

    // The box's own click comes last: the chips over it were submitted
    // first and keep the pointer while it is over them.
    ImGui::SetCursorScreenPos(min);
    if (ImGui::InvisibleButton("preview", ImVec2(content_width, height))) {
        switch (on_click) {
            case BoxClick::TogglePlayback: toggle_playback(app); break;
            // Removing the failure mark lets the screenshot count as not yet failed again.
            case BoxClick::Retry: app.image_failed.erase(*media_image(release, i)); break;
            case BoxClick::OpenViewer: app.viewer_open = true; break;
            case BoxClick::None: break;
        }
    }
    gl::register_element("media/preview", min, max);
    // The cursor goes back below the box; the empty Dummy submits an item there so the layout
    // takes up from that place.
    ImGui::SetCursorScreenPos(after);
    ImGui::Dummy(ImVec2(0, 0));

    // Player controls and any error text come below the box only while the item is in the player.
    if (in_player) {
        gl::add_space(7);
        if (app.video_player) show_video_controls(app, frame);
        if (app.video_status.error) gl::wrapped_text(*app.video_status.error, 11, p.danger);
    }
}

// The kind, place and size of the current item; a loaded screenshot opens
// in the viewer, fitted.
void show_caption(ManagerApp& app, const ModRelease& release, float width) {
    const auto& p = gl::current_palette();
    const std::size_t i = app.media_index;
    const Shown shown = shown_picture(app, release, i);
    const bool screenshot = media_is_screenshot(release, i);
    std::optional<gui_gallery::Picture> picture;
    // A picture is passed only when a texture is loaded.
    if (shown.texture) picture = gallery_picture(shown.texture, shown.size);
    if (gui_gallery::show_media_caption(screenshot ? "Скриншот" : "Видео", static_cast<unsigned>(i),
                                        static_cast<unsigned>(media_count(release)), picture, !screenshot,
                                        {.text = p.muted, .chip_fill = p.panel, .chip_text = p.text,
                                         .chip_border = p.border},
                                        width)) {
        app.viewer_open = true;
        // Opening the viewer from the caption resets its zoom.
        app.viewer_zoom = ViewerZoom{};
    }
}

void show_gallery(ManagerApp& app, const ModRelease& release, float content_width, FrameContext& frame) {
    const auto& p = gl::current_palette();
    const std::size_t n = media_count(release);
    clamp_media_index(app, release);
    image_upkeep_before(app, release);
    // With no media, the upkeep still runs, with no visible images.
    if (n == 0) {
        detail_text("Скриншоты и видео пока не добавлены", 12, p.muted);
        image_upkeep_after(app, release, {});
        return;
    }
    show_preview(app, release, content_width, frame);
    std::vector<std::string> visible;
    // The thumbnail strip is shown only for more than one item.
    if (media_count(release) > 1) {
        gl::add_space(9);
        visible = show_media_strip(app, release, content_width);
    }
    gl::add_space(5);
    show_caption(app, release, content_width);
    image_upkeep_after(app, release, visible);
}

void show_detail_tags(ManagerApp& app, const ModRelease& release) {
    const auto& p = gl::current_palette();
    const float size = 11;
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    ImVec2 at = ImGui::GetCursorScreenPos();
    const float left = at.x;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    std::string clicked;
    for (const auto& tag : release.tags) {
        const float w = gl::text_width(tag, size) + 20;
        // A chip moves to a new row when it would pass the right edge, but never as the first chip
        // of a row, so an over-wide tag gets a row to itself. Rows are 24 px apart plus 5 px.
        if (at.x > left && at.x + w > right) {
            at.x = left;
            at.y += 24 + 5;
        }
        ImGui::SetCursorScreenPos(at);
        const std::string name = "dtag/" + tag;
        bool hovered = false;
        // Only the clicked tag is noted; the search runs after every chip is drawn.
        if (clickable(name.c_str(), ImVec2(w, 24), &hovered)) clicked = tag;
        const ImVec2 max(at.x + w, at.y + 24);
        const bool active = tag_chip_active(app, tag);
        draw->AddRectFilled(at, max, gl::to_imu32(gl::scaled(p.info, active ? 0.2f : 0.08f)), 5);
        draw->AddRect(at, max, gl::to_imu32(p.info), 5);
        centred_text(tag, size, p.info, ImVec2((at.x + max.x) / 2, (at.y + max.y) / 2));
        gl::register_element(name, at, max);
        if (hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            gl::item_tooltip(fmt::format("Показать моды с тегом «{}»", tag));
        }
        at.x += w + 6;
    }
    // The cursor is moved below the last row, and the Dummy makes the layout take that up.
    ImGui::SetCursorScreenPos(ImVec2(left, at.y + 24));
    ImGui::Dummy(ImVec2(0, 0));
    if (!clicked.empty()) search_by_tag(app, clicked);
}

void show_detail_tabs(ManagerApp& app) {
    const auto& p = gl::current_palette();
    const char* names[] = {"Описание", "Изменения"};
    for (unsigned n = 0; n < 2; ++n) {
        if (n) ImGui::SameLine(0, 8);
        // detail_tab 0 is the description and 1 the changes.
        const bool current = app.detail_tab == n;
        const Colour none{0, 0, 0, 0};
        const auto r = gl::chip_button(names[n], 110, 34, current ? gl::scaled(p.info, 0.14f) : none,
                                       current ? p.info : p.text, none, true);
        gl::register_element(fmt::format("tab/{}", n), r.min, r.max);
        if (r.clicked) app.detail_tab = n;
    }
}

void show_mod_actions(ManagerApp& app, const ModRelease& release) {
    const auto& p = gl::current_palette();
    const ModActions actions = mod_actions(app, release);
    gl::ElementScope scope("detail");
    const auto main = gl::chip_button(actions.main_text, 218, 40, p.accent, kChipDark, p.accent, actions.main_enabled);
    gl::register_element("main", main.min, main.max, actions.main_enabled);
    bool remove = false;
    // Remove appears only when an update path is offered.
    if (actions.update_path) {
        ImGui::SameLine(0, 8);
        const auto r = gl::chip_button("Удалить", 94, 40, p.panel, p.danger, p.border, actions.remove_enabled);
        gl::register_element("remove", r.min, r.max, actions.remove_enabled);
        remove = r.clicked && actions.remove_enabled;
    }
    // If both fire, the main action wins; each click is checked again against its enabled flag.
    if (main.clicked && actions.main_enabled) click_main_action(app, release);
    else if (remove) click_remove_action(app, release);
}

void show_stats(ManagerApp& app, const ModRelease& release) {
    const auto& p = gl::current_palette();
    const auto found = app.stats_by_mod.find(release.id);
    // With no stats entry the panel gets a null pointer and shows loading, failure or preview
    // itself. A true result from it starts a stats fetch.
    const Stats* stats = found == app.stats_by_mod.end() ? nullptr : &found->second;
    if (gui_community::show_stats_panel({.stats = stats,
                                         .loading = app.stats_loading,
                                         .failed = app.stats_error.has_value(),
                                         .preview = app.options.preview,
                                         .text = p.text,
                                         .rating = p.info}))
        spawn_stats_fetch(app);
    // Votes are shown only once stats exist.
    if (!stats) return;
    const bool installed = app.install_state.installed.contains(release.id);
    const auto vote = gui_community::show_votes({.likes = stats->positive,
                                                 .dislikes = stats->negative,
                                                 .own_vote = stats->own_vote,
                                                 .installed = installed,
                                                 .enabled = votes_enabled(app, release.id),
                                                 .text = p.text,
                                                 .muted = p.muted,
                                                 .like = p.accent,
                                                 .dislike = p.danger,
                                                 .panel = p.panel,
                                                 .border = p.border});
    // The vote is sent with the previous own vote.
    if (vote) click_vote(app, release.id, *vote, stats->own_vote);
}

void show_mod_detail(ManagerApp& app, const ModRelease& release, float frame_width, FrameContext& frame) {
    const auto& p = gl::current_palette();
    // Content is 42 px narrower than the panel and at least 200 px wide.
    const float content_width = std::max(200.0f, frame_width - 42);
    ImGui::PushItemWidth(content_width);
    show_gallery(app, release, content_width, frame);
    gl::add_space(20);
    gl::wrapped_text(strip_maker_prefix(release), 23, p.text);
    gl::add_space(8);
    gl::wrapped_text(meta_line(release), 11.5f, p.muted);
    if (!release.tags.empty()) show_detail_tags(app, release);
    gl::add_space(10);
    show_stats(app, release);
    if (app.stats_error) {
        detail_text("Сервис статистики недоступен; установка модов работает отдельно.", 10.5f, p.muted);
        gl::item_tooltip(*app.stats_error);
    }
    gl::add_space(17);
    show_detail_tabs(app);
    gl::add_space(16);
    const ImVec2 line = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(line, ImVec2(line.x + content_width, line.y), gl::to_imu32(p.border));
    gl::add_space(16);
    if (app.detail_tab == 0) {
        gl::wrapped_text(release.description, 13, p.text);
    } else {
        detail_text(fmt::format("Что нового в {}", release.version), 14, p.text);
        gl::add_space(8);
        for (const auto& entry : release.changelog) {
            gl::wrapped_text(fmt::format("• {}", entry), 13, p.text);
            gl::add_space(4);
        }
    }
    gl::add_space(22);
    show_mod_actions(app, release);
    gl::add_space(14);
    // A warning shows only when present; the game-version line always shows.
    const CompatibilityNotes notes = compatibility_notes(app, release);
    if (notes.warning) detail_text(*notes.warning, 11.5f, p.danger);
    detail_text(notes.game_versions, 10.5f, p.muted);
    if (notes.test_release) detail_text("Тестовая сборка · устанавливается вручную", 11.5f, p.accent);
    ImGui::PopItemWidth();
}

}  // namespace

void show_detail_column(ManagerApp& app, FrameContext& frame) {
    const auto& p = gl::current_palette();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
    // The catalog screen sized the column; the detail fills it.
    const float width = ImGui::GetContentRegionAvail().x;
    // A zero height lets the scroll child fill the column's remaining height.
    ImGui::BeginChild("detail-scroll", ImVec2(width, 0), false);
    {
        gl::ElementScope scope("detail-scroll");
        // This is set before show_preview reads it in this frame.
        g_column_top = ImGui::GetCurrentWindow()->InnerRect.Min.y;
        // An empty listing gets the placeholder. A selection missing from the view draws nothing.
        if (catalog_listing(app).visible.empty()) {
            gl::add_space(24);
            detail_text("Описание, скриншоты и видео", 20, p.muted);
            gl::add_space(8);
            detail_text("Выберите мод в каталоге, чтобы узнать о нём больше.", gl::kMutedLabelSize, p.muted);
        } else if (auto found = std::ranges::find(app.catalog_view.mods, app.selected_mod, &ModRelease::id);
                   found != app.catalog_view.mods.end()) {
            const ModRelease release = *found;  // the body may change the view (a tag search)
            const float frame_width = ImGui::GetContentRegionAvail().x;
            ImDrawList* draw = ImGui::GetWindowDrawList();
            // The body is drawn on channel 1 first. The panel, whose height is known only
            // afterwards, goes on channel 0 so it appears behind the body.
            draw->ChannelsSplit(2);
            draw->ChannelsSetCurrent(1);
            const ImVec2 top = ImGui::GetCursorScreenPos();
            ImGui::SetCursorScreenPos(ImVec2(top.x + 12, top.y + 12));
            ImGui::BeginGroup();
            show_mod_detail(app, release, frame_width, frame);
            ImGui::EndGroup();
            // The panel reaches 12 px below the body, matching the 12 px inset at its top.
            const float bottom = ImGui::GetItemRectMax().y + 12;
            draw->ChannelsSetCurrent(0);
            draw->AddRectFilled(top, ImVec2(top.x + frame_width, bottom), gl::to_imu32(p.panel), 20);
            draw->AddRect(top, ImVec2(top.x + frame_width, bottom), gl::to_imu32(p.border), 20);
            draw->ChannelsMerge();
            ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
            // The Dummy extends the scroll area to the panel's bottom edge.
            ImGui::Dummy(ImVec2(frame_width, 0));
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

}  // namespace zode::gui
