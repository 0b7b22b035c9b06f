#include <fmt/format.h>

#include "feedback/feedback.hpp"
#include "install/apply.hpp"
#include "install/transaction.hpp"
#include "install_lifecycle/plan_makers.hpp"
#include "main/choose_client.hpp"
#include "main/commands.hpp"
#include "repository/downloads.hpp"
#include "repository/signed_repository.hpp"

namespace zode {

Status run_change(ChangeCommand command, const CommandInputs& in, std::ostream& out) {
    GameClient client = ZODE_TRY(choose_client(in));
    // A transaction left by a crash is finished before anything else looks at the folder.
    if (command != ChangeCommand::Plan) ZODE_TRY(recover_if_interrupted(client, in.confirm_lesta));
    SignedRepository repo = ZODE_TRY(refresh_catalog(in.repository_url, in.trusted_root, in.data_dir,
                                                      allows_local_repository(in.repository_url)));
    Catalog view = visible_releases(repo.catalog, client.version, false);
    if (in.mod_ids.empty()) return fail("Выберите хотя бы один мод");

    std::set<std::string> ids(in.mod_ids.begin(), in.mod_ids.end());
    ModSelection selection;
    if (command == ChangeCommand::Remove) {
        selection.to_remove = ids;
        if (in.purge_data) selection.to_purge = ids;
    } else {
        selection.to_install = ids;
    }
    Plan plan = ZODE_TRY(prepare_install(client, view, selection));
    for (const auto& line : plan.lines) out << line << '\n';
    out << fmt::format("Загрузка: {} байт\n", plan.download_bytes);
    out.flush();
    if (command == ChangeCommand::Plan) return {};

    ZODE_TRY(recheck_client(client, in.confirm_lesta));
    // The feedback service learns of verified downloads from the default
    // repository, not awaited; the command ends once the reports have. Without
    // a profile folder there is no token to report with, so nothing is sent.
    DownloadReports reports;
    auto report = [&](const ModRelease& release) {
        if (!repo.is_default_repository) return;
        if (auto service = default_feedback_service()) reports.report(*service, release.id, release.sha256);
    };
    DownloadedPackages packages;
    for (const auto& step : plan.steps)
        if (const auto* install = as_install(step))
            packages[install->release.id] = ZODE_TRY(download_package(repo, install->release, report));
    State state = ZODE_TRY(apply_plan(client, plan, packages, in.confirm_lesta,
                                      source_if_matching(in.source, in.repository_url, in.trusted_root)));
    out << fmt::format("Готово. Управляемых модов: {}\n", state.installed.size());
    out.flush();
    return {};
}

}  // namespace zode
