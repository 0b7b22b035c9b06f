#pragma once

// The window's application object as a model: the whole state of the window,
// created once, read and changed only on the main thread. Drawing lives
// elsewhere; so does the graphics device (behind TextureStore).

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog/catalog.hpp"
#include "core/error.hpp"
#include "feedback/feedback.hpp"
#include "game/client.hpp"
#include "gui/model/catalog_search.hpp"
#include "gui/model/jobs.hpp"
#include "main/launch_options.hpp"
#include "gui/model/messages.hpp"
#include "gui/model/texture_store.hpp"
#include "gui/model/video_seam.hpp"
#include "install/plan.hpp"
#include "install/state.hpp"
#include "platform/repaint.hpp"
#include "platform/window_chrome.hpp"
#include "preferences/preferences.hpp"
#include "repository/signed_repository.hpp"

namespace zode::gui {

enum class Screen { Catalog, Settings };

// The full-size viewer's scale: fitted to the free space, or a factor in 0.1..8.0.
struct ViewerZoom {
    bool fit = true;
    double factor = 1.0;

    friend bool operator==(const ViewerZoom&, const ViewerZoom&) = default;
};

struct ManagerApp {
    // jobs
    JobSender job_sender;
    JobReceiver job_receiver;
    // launch
    LaunchOptions options;
    Preferences preferences;
    std::filesystem::path preferences_path;
    // catalog
    std::optional<SignedRepository> signed_repository;
    Catalog catalog_view;
    std::set<std::string> local_only_ids;
    // game
    std::string game_path_text;
    std::vector<GameClient> detected_clients;
    std::optional<GameClient> game_client;
    State install_state = default_state();
    // selection
    std::string selected_mod;
    std::string search_text;
    ListFilter list_filter = ListFilter::All;
    ModSelection selection;  // to_purge stays empty: data removal is chosen in the plan dialog
    std::map<std::string, std::set<std::string>> removal_choices;
    // plan
    std::optional<Plan> pending_plan;
    bool updating_mode = false;
    bool plan_dialog_open = false;
    bool removal_options_open = false;
    bool updates_dialog_open = false;
    // text
    std::string status;
    std::optional<std::string> message;
    bool message_details_open = false;
    // jobs
    bool busy = false;
    bool catalog_checking = false;
    bool auto_update_done = false;
    bool notifier_checked = false;
    // statistics
    StatsMap stats_by_mod;
    std::optional<std::string> stats_error;
    bool stats_loading = false;
    // images
    std::map<std::string, TextureId> image_textures;
    std::set<std::string> image_pending;
    std::map<std::string, std::string> image_failed;
    std::set<std::string> image_wanted;
    // the pixel size of each picture in image_textures (the cards fit icons with it)
    std::map<std::string, TextureSize> image_sizes;
    // video
    std::optional<std::string> pending_video;
    std::optional<std::string> playing_video;
    bool video_preparing = false;
    std::optional<PlayerHandle> video_player;
    PlayerStatus video_status;
    // set when a picture was larger than the device's textures: the video
    // stays paused with that error until another video starts
    std::optional<std::string> video_refused;
    std::optional<TextureId> video_texture;
    bool video_visible = false;
    double saved_volume = kDefaultVolume;
    std::optional<double> seek_drag;
    // width and height of the picture in video_texture (0 × 0: not known)
    TextureSize video_texture_size;
    // viewer
    bool viewer_open = false;
    bool viewer_fullscreen = false;
    ViewerZoom viewer_zoom;
    unsigned media_index = 0;
    // detail: 0 description, 1 changes
    unsigned detail_tab = 0;
    // look
    TextureId brand_texture = 0;  // set by the frame, which decodes the icon
    TextureSize brand_texture_size;
    Screen screen = Screen::Catalog;
    // the drawn maximise button in pixels, as the title bar last reported it
    platform::ChromeState chrome;
    // screenshot
    std::uint64_t frame_count = 0;
    bool screenshot_requested = false;
    // why the screenshot could not be written; the process ends with it (code 1)
    std::optional<Error> screenshot_error;

    // Beyond the window's own fields:
    // jobs recorded by the spawners and not yet handed to `runner`
    std::vector<Job> jobs;
    JobRunner runner;
    std::shared_ptr<TextureStore> textures;
    // the updater runs: the window should close
    bool close_requested = false;
    // Bumped by every change of the catalog view, the install state, the game
    // client or the preferences; the search cache follows it.
    std::uint64_t view_revision = 0;
    CatalogSearchCache search_cache;
    UpdatesCache updates_cache;
};

// What create_app takes from the process besides the launch options.
struct AppEnvironment {
    // The profile's preferences.json (profile_dir); used with shared preferences.
    Result<std::filesystem::path> profile_preferences = fail("Не найден профиль пользователя");
    std::shared_ptr<TextureStore> textures;
    platform::RepaintHandle repaint;
    JobServices services;
    ThreadStarter start_thread = system_thread_starter();
};

// The record the window starts with. Outside preview the first jobs are
// recorded (catalog refresh, client detection, the remembered folder); the
// frame starts them with start_recorded_jobs. Fails only when the built-in
// sample catalog is broken.
Result<std::unique_ptr<ManagerApp>> create_app(LaunchOptions options, AppEnvironment environment);

// Hands every recorded job to the runner's threads.
void start_recorded_jobs(ManagerApp& app);

// Brings the confirmed folders up to date and writes the preferences file;
// nothing in preview mode. A failed write becomes the message.
void save_preferences(ManagerApp& app);

// Shows another mod in the detail column.
void select_mod(ManagerApp& app, const std::string& id);

// Ends the current video: player, pending answer, picture and viewer.
void stop_video(ManagerApp& app);

// To be called after any change of the catalog view, the install state, the
// game client or the preferences made outside the model's own operations.
void mark_view_changed(ManagerApp& app);

// Canonical forms equal; false when either does not resolve.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace zode::gui
