#pragma once

// What a background job answers, and the channel that carries the answers to
// the window's main thread.

#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "feedback/feedback.hpp"
#include "game/client.hpp"
#include "gui/model/video_seam.hpp"
#include "install/plan.hpp"
#include "install/state.hpp"
#include "media/image.hpp"
#include "repository/signed_repository.hpp"

namespace zode::gui {

// A job's result, its error already turned into text.
template <class T>
using JobResult = std::expected<T, std::string>;

struct StatsLoaded {
    JobResult<StatsMap> result;
};
struct CatalogLoaded {
    JobResult<SignedRepository> result;
};
struct ClientsDetected {
    std::vector<GameClient> clients;
};
// The chosen paths; empty when the picker was cancelled.
struct FolderPicked {
    JobResult<std::vector<std::filesystem::path>> result;
};
struct OpenedGame {
    GameClient client;
    State state;
};
struct GameOpened {
    JobResult<OpenedGame> result;
};
struct PlanReady {
    JobResult<Plan> result;
};
struct ApplyFinished {
    JobResult<State> result;
    bool automatic = false;
};
struct SettingsSaved {
    JobResult<State> result;
};
// One report line per mod.
struct FilesVerified {
    JobResult<std::vector<std::string>> result;
};
// No error: the updater process was started.
struct AppUpdateStarted {
    std::optional<std::string> error;
};
// The picture was decoded by the job; the window only checks its size and uploads it.
struct ImageLoaded {
    std::string name;
    JobResult<media::RgbaImage> result;
};
struct VideoIndexLoaded {
    std::string name;
    JobResult<VideoSource> result;
};

using GuiMessage = std::variant<StatsLoaded, CatalogLoaded, ClientsDetected, FolderPicked, GameOpened, PlanReady,
                                ApplyFinished, SettingsSaved, FilesVerified, AppUpdateStarted, ImageLoaded,
                                VideoIndexLoaded>;

namespace detail {
struct ChannelState {
    std::mutex mutex;
    std::deque<GuiMessage> queue;
    bool receiver_open = true;
};
}  // namespace detail

// The sending end; copies share one channel. Safe from any thread.
class JobSender {
public:
    JobSender() = default;
    // Never blocks. False when the receiving end is gone (the message is dropped).
    bool send(GuiMessage message) const;

private:
    friend struct JobChannel;
    std::shared_ptr<detail::ChannelState> state_;
};

// The window's receiving end. Dropping it drops every waiting message, and
// later sends fail.
class JobReceiver {
public:
    JobReceiver() = default;
    JobReceiver(JobReceiver&&) noexcept = default;
    JobReceiver& operator=(JobReceiver&& other) noexcept;
    JobReceiver(const JobReceiver&) = delete;
    JobReceiver& operator=(const JobReceiver&) = delete;
    ~JobReceiver();

    // The oldest waiting message, without waiting.
    std::optional<GuiMessage> try_receive();

private:
    friend struct JobChannel;
    void close();
    std::shared_ptr<detail::ChannelState> state_;
};

// One unbounded first-in-first-out channel.
struct JobChannel {
    JobSender sender;
    JobReceiver receiver;
    static JobChannel make();
};

}  // namespace zode::gui
