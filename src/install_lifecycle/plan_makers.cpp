// The plan makers: a selection, every possible update, or the notifier alone,
// each with the service mod rules around build_plan.

#include "install_lifecycle/plan_makers.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/mod_id.hpp"
#include "core/version.hpp"
#include "install_lifecycle/service_mod.hpp"
#include "platform/checked_files.hpp"
#include "platform/files.hpp"

namespace zode {

namespace {

// True when at least one id is not a service id; an empty set gives false.
bool any_user_mod(const std::set<std::string>& ids) {
    return std::any_of(ids.begin(), ids.end(), [](const std::string& id) { return !is_service_id(id); });
}

// Falls back to the bare id when find_release yields nothing for it.
std::string catalog_name(const Catalog& catalog, const std::string& id) {
    auto release = find_release(catalog, id);
    return release ? release->name : id;
}

}  // namespace

// Rejects selections that name a service mod directly. Whenever mods are installed, the service
// release for the client's game version is added, and a missing release or one with dependencies
// stops the whole install; a pure removal picks none.
Result<Plan> prepare_install(const GameClient& client, const Catalog& catalog, const ModSelection& selection) {
    if (mentions_service_mod(selection.to_install, selection.to_remove))
        return fail("Служебный мод устанавливается и удаляется вместе с выбранными модами");
    State state = ZODE_TRY(load_install_state(client));
    std::set<std::string> install = selection.to_install;
    std::set<std::string> remove = selection.to_remove;
    if (!selection.to_install.empty()) {
        auto service = pick_service_release(catalog, client.version);
        if (!service) return fail("В каталоге отсутствует служебный мод проверки обновлений. Установка отложена");
        if (!service->dependencies.empty()) return fail("Служебный мод не должен требовать других модов");
        install.insert(service->id);
    }
    bool user_mod_stays =
        any_user_mod(install) || std::any_of(state.installed.begin(), state.installed.end(), [&](const auto& entry) {
            return !is_service_id(entry.first) && !remove.contains(entry.first);
        });
    // No user mod would remain, so every installed service id joins the removals. Example:
    // installed {A, notifier} with to_remove {A} gives remove {A, notifier}.
    if (!user_mod_stays) installed_service_ids(state.installed, remove);

    Plan plan = ZODE_TRY(build_plan(client, catalog, install, remove, selection.to_purge));
    if (!user_mod_stays) {
        // Service packages found on disk are merged into replace_files; merge keeps the plan's own
        // entry where a key already exists.
        auto strays = ZODE_TRY(scan_service_packages(client, nullptr));
        plan.replace_files.merge(strays);
    }
    // Service mods are taken out of removals after build_plan, so that list holds only user mods.
    remove_service_mods(plan.removals);
    if (std::any_of(plan.steps.begin(), plan.steps.end(), [](const PlanStep& step) {
            return as_install(step) && is_service_id(step_id(step));
        }))
        plan.lines.insert(plan.lines.begin(), "Вместе с модами устанавливается служебный мод проверки обновлений в ангаре.");
    return plan;
}

// Starts from the mods readiness found ready. It adds installed user mods whose chain is supported
// and whose catalog release is newer, has the same version with another hash, or whose record
// targets another game version.
Result<Plan> prepare_update_plan(const GameClient& client, const Catalog& catalog) {
    State state = ZODE_TRY(load_install_state(client));
    UpdateReadiness readiness = split_installed_by_game_version(client, catalog, state);
    std::set<std::string> updates = readiness.ready;
    for (const auto& [id, record] : state.installed) {
        if (is_service_id(id) || !release_chain_supports(catalog, client.version, id)) continue;
        auto release = ZODE_TRY(find_release(catalog, id));
        // A newer installed version is never replaced by the catalog's older one.
        bool wanted = version_greater(release.version, record.version) ||
                      (release.version == record.version && release.sha256 != record.sha256) ||
                      record.game_version != client.version;
        if (!wanted) {
            // An unchanged record is still reinstalled when nothing, or something other than a
            // regular file, stands at its path; a path that safe_join rejects ends the plan with
            // its error.
            auto path = ZODE_TRY(safe_join(client.root, record.file));
            auto info = platform::entry_info(path);
            wanted = !info || info->kind != platform::EntryKind::File;
        }
        if (wanted) updates.insert(id);
    }
    // With nothing outdated and nothing to update, the notifier-only plan replaces an empty
    // install when it is due.
    if (readiness.outdated_count == 0 && updates.empty() && notifier_needs_update(client, catalog, state))
        return prepare_notifier(client, catalog);

    Plan plan = ZODE_TRY(prepare_install(client, catalog, ModSelection{updates, {}, {}}));
    // Records of another game version that no step covers get a DropOutdated step and a line;
    // manual ones keep their file and hash in manual_snapshot.
    for (const auto& [id, record] : state.installed) {
        if (record.game_version == client.version) continue;
        if (std::any_of(plan.steps.begin(), plan.steps.end(), [&](const PlanStep& step) { return step_id(step) == id; }))
            continue;
        plan.steps.push_back(PlanStep{PlanStep::DropOutdated{id}});
        plan.lines.push_back(fmt::format("Убрать устаревший пакет: {}", catalog_name(catalog, id)));
        if (state.manual_ids.contains(id)) plan.manual_snapshot[id] = ManualCopy{record.file, record.sha256};
    }
    return plan;
}

Result<Plan> prepare_notifier(const GameClient& client, const Catalog& catalog) {
    State state = ZODE_TRY(load_install_state(client));
    if (!notifier_needs_update(client, catalog, state))
        return fail("Для обновления уведомителя нужны установленные моды текущей версии игры и проверенный служебный пакет");
    // Dereferenced unchecked because notifier_needs_update returns true only after
    // pick_service_release found a release.
    auto service = pick_service_release(catalog, client.version);
    Plan plan = ZODE_TRY(build_plan(client, catalog, {service->id}, {}, {}));
    plan.lines.insert(plan.lines.begin(), "Будет установлен служебный мод проверки обновлений. Он проверяет обновления в "
                                          "ангаре и не загружает новые моды во время боя.");
    plan.lines.push_back("Остальные ручные моды останутся ручными: их файлы и настройки сохранятся.");
    return plan;
}

}  // namespace zode
