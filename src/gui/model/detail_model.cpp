/*
 * Decides what the detail column shows, apart from drawing it. Gallery items are screenshots
 * followed by videos under one index, and media_image, media_video and prefetch_window derive each
 * item's image and a five-item window around media_index. The two upkeep calls rebuild
 * image_wanted, then drop_and_fetch_images releases textures that are neither wanted nor card
 * icons and requests the wanted names. The action chip's label, its enabled state and both click
 * handlers share the flags from action_flags, so what the chip says and what a click does follow
 * one decision.
 */
#include "gui/model/detail_model.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "core/version.hpp"
#include "gui/model/catalog_view.hpp"
#include "gui/model/spawners.hpp"

namespace zode::gui {

namespace {

constexpr std::size_t kWindowSize = 5;

// Icons of any view entry keep their textures, so list cards still draw whichever mod the detail
// shows.
bool is_icon_of_view(const ManagerApp& app, const std::string& name) {
    return std::ranges::any_of(app.catalog_view.mods,
                               [&](const ModRelease& m) { return m.icon && *m.icon == name; });
}

bool is_image_of(const ModRelease& release, const std::string& name) {
    for (std::size_t i = 0; i < media_count(release); ++i)
        if (media_image(release, i) == name) return true;
    return false;
}

}  // namespace

// Indices [0, screenshots) are screenshots and the following ones videos.
std::size_t media_count(const ModRelease& release) { return release.screenshots.size() + release.videos.size(); }

bool media_is_screenshot(const ModRelease& release, std::size_t index) { return index < release.screenshots.size(); }

// With 2 screenshots and 1 video, index 2 gives that video's poster, which may be none, and index
// 3 gives none.
std::optional<std::string> media_image(const ModRelease& release, std::size_t index) {
    if (media_is_screenshot(release, index)) return release.screenshots[index];
    if (const Video* video = media_video(release, index)) return video->poster;
    return std::nullopt;
}

const Video* media_video(const ModRelease& release, std::size_t index) {
    // Null both for screenshot indices and for indices past the last item.
    if (index < release.screenshots.size() || index >= media_count(release)) return nullptr;
    return &release.videos[index - release.screenshots.size()];
}

bool media_in_player(const ManagerApp& app, const ModRelease& release, std::size_t index) {
    const Video* video = media_video(release, index);
    return video && app.playing_video == video->artifact;
}

// With 3 items an index of 7 becomes 2; with none it becomes 0.
void clamp_media_index(ManagerApp& app, const ModRelease& release) {
    const std::size_t n = media_count(release);
    app.media_index = n == 0 ? 0 : static_cast<unsigned>(std::min<std::size_t>(app.media_index, n - 1));
}

// Starts two items back, pulled earlier so a full window fits before the end, never below 0. Count
// 10, index 9: back 7, limit 5, window [5, 10); index 4: [2, 7); count 3, index 2: [0, 3).
IndexRange prefetch_window(std::size_t count, std::size_t index) {
    const std::size_t back = index >= 2 ? index - 2 : 0;
    const std::size_t first = std::min(count >= kWindowSize ? count - kWindowSize : 0, back);
    return {first, std::min(count, first + kWindowSize)};
}

// Items without an image, such as a video without poster, are skipped, so the result may be
// shorter than the window.
std::vector<std::string> prefetch_images(const ManagerApp& app, const ModRelease& release) {
    std::vector<std::string> out;
    const IndexRange w = prefetch_window(media_count(release), app.media_index);
    for (std::size_t i = w.first; i < w.end; ++i)
        if (auto image = media_image(release, i)) out.push_back(std::move(*image));
    return out;
}

// erase returns the next iterator, so the loop advances by hand only past kept entries; the stored
// size goes with the texture.
void drop_and_fetch_images(ManagerApp& app) {
    for (auto it = app.image_textures.begin(); it != app.image_textures.end();) {
        if (app.image_wanted.contains(it->first) || is_icon_of_view(app, it->first)) {
            ++it;
            continue;
        }
        // The store deletes it once the frame that may still draw it is rendered.
        if (app.textures) app.textures->release(it->second);
        app.image_sizes.erase(it->first);
        it = app.image_textures.erase(it);
    }
    // The fetches run over a copy, so the loop does not depend on image_wanted staying unchanged
    // while spawn_image_fetch runs.
    const std::vector<std::string> wanted(app.image_wanted.begin(), app.image_wanted.end());
    for (const auto& name : wanted) spawn_image_fetch(app, name);
}

void image_upkeep_before(ManagerApp& app, const ModRelease& release) {
    // Names of other releases leave the set and so lose their textures below, while this release's
    // images stay wanted until the strip reports which are visible.
    std::erase_if(app.image_wanted, [&](const std::string& name) { return !is_image_of(release, name); });
    for (auto& name : prefetch_images(app, release)) app.image_wanted.insert(std::move(name));
    drop_and_fetch_images(app);
}

void image_upkeep_after(ManagerApp& app, const ModRelease& release, const std::vector<std::string>& visible) {
    // Replaces the set outright: only the window and the thumbnails the strip drew stay wanted.
    app.image_wanted.clear();
    for (auto& name : prefetch_images(app, release)) app.image_wanted.insert(std::move(name));
    app.image_wanted.insert(visible.begin(), visible.end());
    drop_and_fetch_images(app);
}

std::string size_part(std::uint64_t bytes) {
    if (bytes == 0) return {};
    // Rounded up: 1 byte gives 1, 1024 gives 1, 1025 gives 2.
    return fmt::format("  ·  {} КБ", bytes / 1024 + (bytes % 1024 != 0));
}

std::string meta_line(const ModRelease& release) {
    // An empty author is replaced by a fixed text.
    return fmt::format("{}  ·  v{}{}", release.author.empty() ? "Автор не указан" : release.author, release.version,
                       size_part(release.bytes));
}

namespace {

// A snapshot of one release's state; present means installed or pending.
struct ActionFlags {
    bool marked, chosen, selectable, installed, pending, present, outdated, manual;
};

ActionFlags action_flags(const ManagerApp& app, const ModRelease& release) {
    ActionFlags f{};
    f.marked = app.selection.to_remove.contains(release.id);
    f.chosen = app.selection.to_install.contains(release.id);
    f.selectable = can_update(app, release);
    f.installed = app.install_state.installed.contains(release.id);
    f.pending = app.install_state.pending.contains(release.id);
    f.present = f.installed || f.pending;
    f.outdated = is_outdated(app, release);
    f.manual = app.install_state.manual_ids.contains(release.id);
    return f;
}

// The update path needs a present mod that is outdated or manually installed, not marked for
// removal and allowed by can_update.
bool takes_update_path(const ActionFlags& f) { return f.present && (f.outdated || f.manual) && !f.marked && f.selectable; }

// The check order sets the label: a removal mark wins, then an install choice, then not
// selectable, then absent, then the update cases, else removal.
std::string main_text(const ManagerApp& app, const ModRelease& release, const ActionFlags& f) {
    if (f.marked) return "Отменить удаление";
    if (f.chosen) return "Отменить выбор";
    if (!f.selectable) return f.present ? "Удалить мод" : "Ожидает адаптации";
    if (!f.present) return "Выбрать мод";
    if (f.outdated || f.manual) {
        if (f.manual) return "Учесть установленный";
        if (f.pending) return "Восстановить мод";
        // at cannot throw here: is_outdated is true for a non-pending id only when it is
        // installed, and manual ids returned earlier.
        const Installed& record = app.install_state.installed.at(release.id);
        if (version_greater(release.version, record.version)) return fmt::format("Обновить до {}", release.version);
        // Same version without a newer one means the hash differs, a new build; otherwise the mod
        // was installed for another game version.
        if (!app.game_client || record.game_version == app.game_client->version) return "Установить новую сборку";
        return "Переустановить мод";
    }
    return "Удалить мод";
}

}  // namespace

ModActions mod_actions(const ManagerApp& app, const ModRelease& release) {
    const ActionFlags f = action_flags(app, release);
    // The main chip also works for a present mod that cannot update, where it toggles removal; the
    // remove chip only waits for the busy state to end.
    return ModActions{.main_text = main_text(app, release, f),
                      .main_enabled = !app.busy && (f.selectable || f.present),
                      .update_path = takes_update_path(f),
                      .remove_enabled = !app.busy};
}

void click_main_action(ManagerApp& app, const ModRelease& release) {
    if (app.busy) return;
    // Off the update path the main chip does the same toggle as the remove chip.
    if (!takes_update_path(action_flags(app, release))) {
        toggle_selection(app, release);
        return;
    }
    // On the update path any removal mark and data choices go and the install choice flips.
    app.selection.to_remove.erase(release.id);
    app.removal_choices.erase(release.id);
    if (!app.selection.to_install.erase(release.id)) app.selection.to_install.insert(release.id);
}

void click_remove_action(ManagerApp& app, const ModRelease& release) { toggle_selection(app, release); }

// Warnings take priority in order: local-only first, then a present mod that cannot update, worded
// by release status and the test preference; absent mods get no warning.
CompatibilityNotes compatibility_notes(const ManagerApp& app, const ModRelease& release) {
    CompatibilityNotes notes;
    const bool local = app.local_only_ids.contains(release.id);
    const bool present = app.install_state.installed.contains(release.id) || app.install_state.pending.contains(release.id);
    if (local)
        notes.warning = "Локальная установка: доступного выпуска в каталоге нет. Данные сохраняются при удалении.";
    else if (present && !can_update(app, release))
        notes.warning = release.release_status == ReleaseStatus::Release || app.preferences.include_test
                            ? "Для выбранной версии игры пока нет совместимого выпуска."
                            : "Тестовый канал выключен в лаунчере разработчика.";
    notes.game_versions = fmt::format("Версии игры: {}", fmt::join(release.game_versions, ", "));
    notes.test_release = release.release_status == ReleaseStatus::Test;
    return notes;
}

bool votes_enabled(const ManagerApp& app, const std::string& id) {
    // Installed is required; a mod that is only pending cannot be voted on.
    return !app.stats_loading && !app.options.preview && app.install_state.installed.contains(id);
}

// Clicking the vote already given withdraws it: value 1 with own vote 1 sends 0, with own vote -1
// sends 1.
int vote_to_send(int value, int own_vote) { return own_vote == value ? 0 : value; }

void click_vote(ManagerApp& app, const std::string& id, int value, int own_vote) {
    // Rechecked at click time, so a click while statistics load or in preview sends nothing.
    if (!votes_enabled(app, id)) return;
    spawn_send_vote(app, id, vote_to_send(value, own_vote));
}

}  // namespace zode::gui
