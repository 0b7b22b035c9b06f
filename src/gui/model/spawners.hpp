#pragma once

// The window's job starters. Each checks the flags that admit its job, sets
// them and records the job with copies of its inputs in `jobs`; nothing runs
// until start_recorded_jobs.
//
// The busy rule: the jobs that change a game folder, its state or the
// application, or that open a modal flow, need `busy` off and set it; only
// their answers clear it. Catalog, detection, statistics, votes, images and
// videos have flags of their own and run beside a busy job.

#include <filesystem>
#include <string>

#include "catalog/catalog.hpp"
#include "gui/model/app.hpp"
#include "install/plan.hpp"
#include "install/state.hpp"

namespace zode::gui {

// Opens the folder typed into the game path field (surrounding white space removed).
void spawn_open_game(ManagerApp& app);
// Opens a folder the window got as a path (picked, dropped, detected,
// remembered): the job gets the path itself; the field shows its display form,
// also while busy or in preview, when no job starts.
void spawn_open_game_at(ManagerApp& app, const std::filesystem::path& path);
void spawn_pick_folder(ManagerApp& app);
// "Применить изменения": the plan of the current selection.
void spawn_prepare_plan(ManagerApp& app);
void spawn_update_plan(ManagerApp& app);
void spawn_notifier_plan(ManagerApp& app);
// The plan dialog's confirmation: the chosen data removals go into the pending
// plan and the apply job starts; a refused choice becomes the message.
void confirm_pending_plan(ManagerApp& app);
// The update settings of the open folder, carried by `wanted`.
void spawn_save_settings(ManagerApp& app, const State& wanted);
void spawn_verify_files(ManagerApp& app);
void spawn_app_update(ManagerApp& app);
void spawn_stats_fetch(ManagerApp& app);
void spawn_send_vote(ManagerApp& app, const std::string& id, int value);
void spawn_image_fetch(ManagerApp& app, const std::string& name);
// "Смотреть видео".
void spawn_video_fetch(ManagerApp& app, const Video& video);

// The once-per-folder decision on the notifier offer and the automatic update.
void start_auto_update(ManagerApp& app);

inline constexpr std::size_t kMaxImagesPending = 4;
inline constexpr std::size_t kMaxStatsIds = 200;

}  // namespace zode::gui
