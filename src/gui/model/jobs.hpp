#pragma once

// The window's background jobs. A spawner records a job (its kind and copies
// of its inputs); a runner starts it on a thread of its own, which runs the
// job's one operation and answers with one message. Nothing here touches the
// window's state.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "catalog/catalog.hpp"
#include "core/error.hpp"
#include "feedback/feedback.hpp"
#include "game/client.hpp"
#include "gui/model/messages.hpp"
#include "install/plan.hpp"
#include "install/state.hpp"
#include "platform/repaint.hpp"
#include "repository/signed_repository.hpp"
#include "self_update/self_update.hpp"
#include "source/source.hpp"

namespace zode::gui {

namespace job {

struct FetchStats {
    std::vector<std::string> ids;
};
struct SendVote {
    std::string id;
    int value = 0;  // -1, 0 or 1
};
struct RefreshCatalog {
    std::string repository_url;
    std::string trusted_root;
    std::filesystem::path data_dir;
    bool allow_local = false;
};
struct DetectClients {};
struct PickFolder {
    std::optional<std::filesystem::path> initial;
};
struct OpenGame {
    std::filesystem::path path;
    bool lesta_confirmed = false;                   // of the preferences
    std::optional<std::filesystem::path> remembered;  // `game` of the preferences
};
struct PreparePlan {
    GameClient client;
    Catalog catalog;
    ModSelection selection;
};
struct PrepareUpdatePlan {
    GameClient client;
    Catalog catalog;
};
struct PrepareNotifierPlan {
    GameClient client;
    Catalog catalog;
};
struct ApplyPlan {
    GameClient client;
    Plan plan;
    std::optional<SignedRepository> repository;
    bool confirmed = false;
    std::optional<Source> source;
};
struct AutoUpdate {
    SignedRepository repository;
    GameClient client;
    Catalog catalog;
    bool confirmed = false;
    std::set<std::string> ids;  // empty: the notifier service mod alone
    std::optional<Source> source;
};
struct SaveSettings {
    GameClient client;
    State wanted;
    bool confirmed = false;
};
struct VerifyFiles {
    GameClient client;
};
struct StartAppUpdate {
    SignedRepository repository;
    std::filesystem::path data_dir;
    std::string repository_url;
    std::string trusted_root;
};
struct FetchImage {
    SignedRepository repository;
    std::string name;
};
struct FetchVideoIndex {
    SignedRepository repository;
    Video video;
    std::filesystem::path data_dir;
};

}  // namespace job

// In the order of the messages they answer with.
using Job = std::variant<job::FetchStats, job::SendVote, job::RefreshCatalog, job::DetectClients, job::PickFolder,
                         job::OpenGame, job::PreparePlan, job::PrepareUpdatePlan, job::PrepareNotifierPlan,
                         job::ApplyPlan, job::AutoUpdate, job::SaveSettings, job::VerifyFiles, job::StartAppUpdate,
                         job::FetchImage, job::FetchVideoIndex>;

// What the jobs reach outside the core; each is replaceable in tests.
struct JobServices {
    std::function<std::vector<GameClient>()> detect = detect_clients;
    // The system folder picker with its initial folder; gives the chosen paths,
    // none when cancelled. Unset: picking fails.
    std::function<Result<std::vector<std::filesystem::path>>(const std::optional<std::filesystem::path>&)>
        pick_folder;
    std::function<Result<FeedbackService>()> feedback = default_feedback_service;
    UpdaterHooks updater = UpdaterHooks::system();
    std::function<Result<VideoSource>(const SignedRepository&, const Video&, const std::filesystem::path&)>
        open_video = open_video_source;
    // Told of every package verified from the default repository (the feedback
    // service counts downloads); unset: nothing is reported.
    std::function<void(const ModRelease&)> report_download;
    // The running game's processes for every client a job re-checks; unset:
    // the client's own list (the whole machine's unless a test gave it one).
    std::function<std::vector<std::string>()> running_clients;
};

// Runs the job's operation on this thread and gives its one answer.
GuiMessage run_job(const Job& job, const JobServices& services);
// The answer of a job that could not run, with `text` as its error.
GuiMessage job_failure(const Job& job, const std::string& text);

// Starts `body` on a new never-joined thread; an error when none can be made.
using ThreadStarter = std::function<Status(std::function<void()> body)>;
// A thread with the job stack (2 MiB).
ThreadStarter system_thread_starter();

// Hands recorded jobs to threads. Every job answers once through `sender` and
// then asks the window for a repaint.
struct JobRunner {
    JobServices services;
    JobSender sender;
    platform::RepaintHandle repaint;
    ThreadStarter start_thread = system_thread_starter();

    // On a new thread. When no thread can be made the job's failure is sent at
    // once, so the flags its spawner set are cleared by the next frame.
    void start(Job job) const;
    // On this thread (tests, and tools without a window).
    void run_here(const Job& job) const;
};

}  // namespace zode::gui
