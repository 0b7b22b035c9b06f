#include "gui/model/jobs.hpp"

#include "install/apply.hpp"
#include "install/transaction.hpp"
#include "install_lifecycle/plan_makers.hpp"
#include "install_lifecycle/service_mod.hpp"
#include "media/image.hpp"
#include "platform/files.hpp"
#include "platform/thread.hpp"
#include "repository/downloads.hpp"

namespace zode::gui {

namespace fs = std::filesystem;

namespace {

template <class T>
JobResult<T> full(Result<T> result) {
    if (!result) return std::unexpected(result.error().full_text());
    return std::move(*result);
}

template <class T>
JobResult<T> short_form(Result<T> result) {
    if (!result) return std::unexpected(result.error().short_text());
    return std::move(*result);
}

// The recovery may act without the publisher's markers only for the folder the
// user confirmed before.
bool recovery_confirmed(const job::OpenGame& in, const GameClient& client) {
    if (!in.lesta_confirmed || !in.remembered) return false;
    auto remembered = platform::canonical_path(*in.remembered);
    return remembered && *remembered == client.root;
}

// The client as a job re-checks it: against the services' process list when
// they hand one in.
GameClient watched(GameClient client, const JobServices& services) {
    if (services.running_clients) client.running.list = services.running_clients;
    return client;
}

Result<OpenedGame> open_game(const job::OpenGame& in, const JobServices& services) {
    GameClient client = watched(ZODE_TRY(inspect_client(in.path)), services);
    // A transaction folder that cannot be looked at ends the opening, and the
    // window names that step.
    if (ZODE_TRY_WRAP(transaction_folder_present(client), std::string("Не удалось проверить незавершённую операцию")))
        ZODE_TRY(lock_and_recover(client, recovery_confirmed(in, client)));
    State state = ZODE_TRY(load_install_state(client));
    return OpenedGame{std::move(client), std::move(state)};
}

Result<DownloadedPackages> download_install_steps(const std::optional<SignedRepository>& repository,
                                                  const Plan& plan, const JobServices& services) {
    auto report = [&](const ModRelease& release) {
        if (repository->is_default_repository && services.report_download) services.report_download(release);
    };
    DownloadedPackages packages;
    for (const auto& step : plan.steps) {
        const auto* install = as_install(step);
        if (!install) continue;
        if (!repository) return fail("Для установки нужен проверенный каталог");
        packages[install->release.id] = ZODE_TRY(download_package(*repository, install->release, report));
    }
    return packages;
}

Result<State> apply(const job::ApplyPlan& in, const JobServices& services) {
    const GameClient client = watched(in.client, services);
    ZODE_TRY(recheck_client(client, in.confirmed));
    auto packages = ZODE_TRY(download_install_steps(in.repository, in.plan, services));
    return apply_plan(client, in.plan, packages, in.confirmed, in.source);
}

Result<State> auto_update(const job::AutoUpdate& in, const JobServices& services) {
    const GameClient client = watched(in.client, services);
    ZODE_TRY(recheck_client(client, in.confirmed));
    Plan plan = in.ids.empty() ? ZODE_TRY(prepare_notifier(in.client, in.catalog))
                               : ZODE_TRY(prepare_install(in.client, in.catalog, ModSelection{.to_install = in.ids}));
    auto packages = ZODE_TRY(download_install_steps(in.repository, plan, services));
    return apply_plan(client, plan, packages, in.confirmed, in.source);
}

Result<State> save_settings(const job::SaveSettings& in, const JobServices& services) {
    ZODE_TRY(save_state_settings(watched(in.client, services), in.wanted, in.confirmed));
    return load_install_state(in.client);
}

Result<StatsMap> stats(const JobServices& services, const std::vector<std::string>& ids) {
    auto service = ZODE_TRY(services.feedback());
    return fetch_stats(service, ids);
}

Result<StatsMap> vote(const JobServices& services, const job::SendVote& in) {
    auto service = ZODE_TRY(services.feedback());
    return send_vote(service, in.id, in.value);
}

Result<std::vector<fs::path>> pick(const JobServices& services, const job::PickFolder& in) {
    if (!services.pick_folder) return fail("Выбор папки недоступен");
    return services.pick_folder(in.initial);
}

// Download errors in full; a picture that does not decode in short.
JobResult<media::RgbaImage> fetch_image(const job::FetchImage& in) {
    auto bytes = fetch_target_to_memory(in.repository, in.name, kImageDownloadLimit);
    if (!bytes) return std::unexpected(bytes.error().full_text());
    auto picture = media::decode_image(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!picture) return std::unexpected(picture.error().short_text());
    return std::move(*picture);
}

struct Runner {
    const JobServices& services;

    GuiMessage operator()(const job::FetchStats& in) const { return StatsLoaded{full(stats(services, in.ids))}; }
    GuiMessage operator()(const job::SendVote& in) const { return StatsLoaded{full(vote(services, in))}; }
    GuiMessage operator()(const job::RefreshCatalog& in) const {
        return CatalogLoaded{full(refresh_catalog(in.repository_url, in.trusted_root, in.data_dir, in.allow_local))};
    }
    GuiMessage operator()(const job::DetectClients&) const { return ClientsDetected{services.detect()}; }
    GuiMessage operator()(const job::PickFolder& in) const { return FolderPicked{full(pick(services, in))}; }
    GuiMessage operator()(const job::OpenGame& in) const { return GameOpened{full(open_game(in, services))}; }
    GuiMessage operator()(const job::PreparePlan& in) const {
        return PlanReady{full(prepare_install(in.client, in.catalog, in.selection))};
    }
    GuiMessage operator()(const job::PrepareUpdatePlan& in) const {
        return PlanReady{full(prepare_update_plan(in.client, in.catalog))};
    }
    GuiMessage operator()(const job::PrepareNotifierPlan& in) const {
        return PlanReady{full(prepare_notifier(in.client, in.catalog))};
    }
    GuiMessage operator()(const job::ApplyPlan& in) const { return ApplyFinished{full(apply(in, services)), false}; }
    GuiMessage operator()(const job::AutoUpdate& in) const { return ApplyFinished{full(auto_update(in, services)), true}; }
    GuiMessage operator()(const job::SaveSettings& in) const { return SettingsSaved{short_form(save_settings(in, services))}; }
    GuiMessage operator()(const job::VerifyFiles& in) const {
        return FilesVerified{short_form(installed_status(in.client))};
    }
    GuiMessage operator()(const job::StartAppUpdate& in) const {
        auto started =
            prepare_self_update(in.repository, in.data_dir, in.repository_url, in.trusted_root, services.updater);
        if (!started) return AppUpdateStarted{started.error().short_text()};
        return AppUpdateStarted{};
    }
    GuiMessage operator()(const job::FetchImage& in) const { return ImageLoaded{in.name, fetch_image(in)}; }
    GuiMessage operator()(const job::FetchVideoIndex& in) const {
        return VideoIndexLoaded{in.video.artifact, full(services.open_video(in.repository, in.video, in.data_dir))};
    }
};

struct Failure {
    const std::string& text;

    GuiMessage operator()(const job::FetchStats&) const { return StatsLoaded{std::unexpected(text)}; }
    GuiMessage operator()(const job::SendVote&) const { return StatsLoaded{std::unexpected(text)}; }
    GuiMessage operator()(const job::RefreshCatalog&) const { return CatalogLoaded{std::unexpected(text)}; }
    GuiMessage operator()(const job::DetectClients&) const { return ClientsDetected{}; }
    GuiMessage operator()(const job::PickFolder&) const { return FolderPicked{std::unexpected(text)}; }
    GuiMessage operator()(const job::OpenGame&) const { return GameOpened{std::unexpected(text)}; }
    GuiMessage operator()(const job::PreparePlan&) const { return PlanReady{std::unexpected(text)}; }
    GuiMessage operator()(const job::PrepareUpdatePlan&) const { return PlanReady{std::unexpected(text)}; }
    GuiMessage operator()(const job::PrepareNotifierPlan&) const { return PlanReady{std::unexpected(text)}; }
    GuiMessage operator()(const job::ApplyPlan&) const { return ApplyFinished{std::unexpected(text), false}; }
    GuiMessage operator()(const job::AutoUpdate&) const { return ApplyFinished{std::unexpected(text), true}; }
    GuiMessage operator()(const job::SaveSettings&) const { return SettingsSaved{std::unexpected(text)}; }
    GuiMessage operator()(const job::VerifyFiles&) const { return FilesVerified{std::unexpected(text)}; }
    GuiMessage operator()(const job::StartAppUpdate&) const { return AppUpdateStarted{text}; }
    GuiMessage operator()(const job::FetchImage& in) const { return ImageLoaded{in.name, std::unexpected(text)}; }
    GuiMessage operator()(const job::FetchVideoIndex& in) const {
        return VideoIndexLoaded{in.video.artifact, std::unexpected(text)};
    }
};

}  // namespace

GuiMessage run_job(const Job& job, const JobServices& services) { return std::visit(Runner{services}, job); }

GuiMessage job_failure(const Job& job, const std::string& text) { return std::visit(Failure{text}, job); }

ThreadStarter system_thread_starter() {
    return [](std::function<void()> body) { return platform::start_detached_thread("job", std::move(body), platform::kJobThreadStack); };
}

void JobRunner::run_here(const Job& job) const {
    // A window that is gone no longer wants the answer.
    (void)sender.send(run_job(job, services));
    repaint.request();
}

void JobRunner::start(Job job) const {
    auto shared = std::make_shared<Job>(std::move(job));
    auto started = start_thread([runner = *this, shared] { runner.run_here(*shared); });
    if (started) return;
    const auto text = started.error().wrapped("Не удалось запустить фоновую задачу").full_text();
    (void)sender.send(job_failure(*shared, text));
    repaint.request();
}

}  // namespace zode::gui
