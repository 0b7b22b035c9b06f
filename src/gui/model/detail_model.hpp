#pragma once

// What the detail column decides, apart from drawing: the gallery's items and
// its image upkeep, the meta line, the action chips and the notes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.hpp"
#include "gui/model/app.hpp"

namespace zode::gui {

// Screenshots in order, then videos in order.
std::size_t media_count(const ModRelease& release);
bool media_is_screenshot(const ModRelease& release, std::size_t index);
// The screenshot's target name or the video's poster; none for a video without poster.
std::optional<std::string> media_image(const ModRelease& release, std::size_t index);
// The video of an item that is one.
const Video* media_video(const ModRelease& release, std::size_t index);
// Whether the item is the video the player holds.
bool media_in_player(const ManagerApp& app, const ModRelease& release, std::size_t index);

// `media_index` kept inside the items (0 without items).
void clamp_media_index(ManagerApp& app, const ModRelease& release);

// Items [first, end) of the prefetch window around `index`: five, or all when fewer.
struct IndexRange {
    std::size_t first = 0;
    std::size_t end = 0;
    friend bool operator==(const IndexRange&, const IndexRange&) = default;
};
IndexRange prefetch_window(std::size_t count, std::size_t index);
// The images of that window around `media_index`.
std::vector<std::string> prefetch_images(const ManagerApp& app, const ModRelease& release);

// Releases every texture that neither `image_wanted` nor a card icon of the
// view needs, then asks for every wanted name (the fetch skips loaded, pending
// and failed names and keeps its own limit).
void drop_and_fetch_images(ManagerApp& app);
// Before the preview: the wanted names shrink to this release's images, plus the window.
void image_upkeep_before(ManagerApp& app, const ModRelease& release);
// After the strip: the window and the thumbnails that were on screen.
void image_upkeep_after(ManagerApp& app, const ModRelease& release, const std::vector<std::string>& visible);

// "  ·  {} КБ" with the size in KiB rounded up; empty for 0 bytes.
std::string size_part(std::uint64_t bytes);
// "{author}  ·  v{version}{size part}".
std::string meta_line(const ModRelease& release);

// The action chips of a mod.
struct ModActions {
    std::string main_text;
    bool main_enabled = false;
    // The main chip selects the update and a second chip "Удалить" marks for removal.
    bool update_path = false;
    bool remove_enabled = false;
};
ModActions mod_actions(const ManagerApp& app, const ModRelease& release);
void click_main_action(ManagerApp& app, const ModRelease& release);
void click_remove_action(ManagerApp& app, const ModRelease& release);

// The notes under the actions.
struct CompatibilityNotes {
    std::optional<std::string> warning;  // danger colour
    std::string game_versions;           // "Версии игры: …"
    bool test_release = false;           // "Тестовая сборка · устанавливается вручную"
};
CompatibilityNotes compatibility_notes(const ManagerApp& app, const ModRelease& release);

// The votes of a mod: possible only when installed in the open folder and no
// statistics request runs, never in preview (a preview must not send votes).
bool votes_enabled(const ManagerApp& app, const std::string& id);
// A click on a vote button of `value` (1 like, -1 dislike): 0 withdraws the selected vote.
int vote_to_send(int value, int own_vote);
void click_vote(ManagerApp& app, const std::string& id, int value, int own_vote);

}  // namespace zode::gui
