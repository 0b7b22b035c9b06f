#include "install/plan.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "config_data/data_digest.hpp"
#include "core/mod_id.hpp"
#include "core/utf8.hpp"
#include "core/text.hpp"
#include "install/removal_data.hpp"
#include "install/service_mods.hpp"
#include "install/transaction.hpp"
#include "platform/checked_files.hpp"
#include "platform/files.hpp"

namespace zode {

namespace {

const Installed* find_record(const std::map<std::string, Installed>& map, const std::string& id) {
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

std::string install_action(const State& state, const std::string& id, bool destination_exists) {
    if (state.manual_ids.contains(id)) return "Учесть установленный";
    if (state.installed.contains(id)) return "Обновить";
    if (destination_exists) return "Учесть установленный";
    return "Установить";
}

// A copy of the mod placed by hand under another name, which the plan would
// leave beside the new package.
Result<std::optional<std::string>> stray_manual_copy(const GameClient& client, const State& state,
                                                     const ModRelease& release) {
    auto folder = ZODE_TRY(safe_join(client.root, fmt::format("mods/{}", client.version)));
    auto entries = platform::list_directory(folder);
    if (!entries) return std::nullopt;
    const Installed* record = find_record(state.installed, release.id);
    std::string prefix = release.id + "_";
    std::size_t looked = 0;
    for (const auto& entry : *entries) {
        if (++looked > kMaxVersionFolderEntries) break;
        std::string name = utf8_lossy(entry.name);
        if (!name.starts_with(prefix) || !name.ends_with(".mtmod") || name == release.filename) continue;
        if (is_record_file(record, client, name)) continue;
        // The package of another installed mod whose id merely starts alike.
        std::string rel = fmt::format("mods/{}/{}", client.version, name);
        if (std::any_of(state.installed.begin(), state.installed.end(),
                        [&](const auto& other) { return other.second.file == rel; }))
            continue;
        return std::optional<std::string>(name);
    }
    return std::nullopt;
}

}  // namespace

const std::string& step_id(const PlanStep& step) {
    return std::visit(
        [](const auto& kind) -> const std::string& {
            if constexpr (std::is_same_v<std::decay_t<decltype(kind)>, PlanStep::Install>)
                return kind.release.id;
            else
                return kind.id;
        },
        step.kind);
}

const PlanStep::Install* as_install(const PlanStep& step) { return std::get_if<PlanStep::Install>(&step.kind); }

bool installed_file_unchanged(const Installed* record, std::string_view rel, const std::filesystem::path& path) {
    if (!record || record->file != rel) return false;
    auto digest = hash_file_checked(path);
    return digest && *digest == record->sha256;
}

bool is_record_file(const Installed* record, const GameClient& client, std::string_view file_name) {
    return record && record->file == fmt::format("mods/{}/{}", client.version, file_name);
}

Result<Plan> build_plan(const GameClient& client, const Catalog& catalog, const std::set<std::string>& install,
                        const std::set<std::string>& remove, const std::set<std::string>& purge) {
    if (!std::includes(remove.begin(), remove.end(), purge.begin(), purge.end()))
        return fail("Полное удаление должно относиться к выбранным для удаления модам");
    auto transaction = ZODE_TRY(safe_join(client.root, kTransactionDir));
    if (platform::entry_exists(transaction)) return fail("Осталась незавершённая установка. Сначала выполните восстановление");
    State state = ZODE_TRY(load_install_state(client));

    std::set<std::string> wanted = install;
    for (;;) {
        std::set<std::string> added;
        for (const auto& id : wanted) {
            auto release = ZODE_TRY(find_release(catalog, id));
            for (const auto& dependency : release.dependencies)
                if (!wanted.contains(dependency)) added.insert(dependency);
        }
        if (added.empty()) break;
        wanted.merge(added);
    }

    const std::string notifier(ServiceModIds::notifier);
    const std::string legacy(ServiceModIds::legacy);
    std::set<std::string> removed = remove;
    if (wanted.contains(notifier) && state.installed.contains(legacy)) removed.insert(legacy);
    if (wanted.contains(legacy) && state.installed.contains(notifier))
        return fail("Каталог предлагает прежний служебный мод. Обновите каталог TRV Zode");
    for (const auto& id : wanted)
        if (removed.contains(id)) return fail("Мод одновременно выбран для установки и удаления");

    std::set<std::string> staying = wanted;
    for (const auto& [id, record] : state.installed)
        if (!removed.contains(id)) staying.insert(id);
    for (const auto& id : staying) {
        auto release = find_release(catalog, id);
        if (!release) continue;
        for (const auto& conflict : release->conflicts)
            if (staying.contains(conflict)) return fail_f("{} конфликтует с {}", release->name, conflict);
    }
    for (const auto& [id, record] : state.installed) {
        if (removed.contains(id)) continue;
        auto release = find_release(catalog, id);
        if (!release) continue;
        for (const auto& dependency : release->dependencies)
            if (removed.contains(dependency)) return fail_f("Нельзя удалить {}: он нужен {}", dependency, release->name);
    }

    Plan plan;
    std::uint64_t total = 0;
    for (const auto& id : wanted) {
        auto release = ZODE_TRY(find_release(catalog, id));
        if (std::find(release.game_versions.begin(), release.game_versions.end(), client.version) ==
            release.game_versions.end())
            return fail_f("{} ещё не адаптирован для {}", release.name, client.version);
        if (is_service_id(id)) {
            auto packages = ZODE_TRY(scan_service_packages(client, &release));
            plan.replace_files.merge(packages);
        }
        const Installed* record = find_record(state.installed, id);
        if (record && record->version == release.version && record->game_version == client.version &&
            record->sha256 == release.sha256 && !state.manual_ids.contains(id)) {
            auto path = ZODE_TRY(safe_join(client.root, record->file));
            if (platform::entry_exists(path)) {
                auto digest = ZODE_TRY(hash_file_checked(path));
                if (digest == record->sha256) continue;
                return fail_f("Файл {} изменён вне лаунчера. Сохраните его отдельно", record->file);
            }
        }
        std::string rel = fmt::format("mods/{}/{}", client.version, release.filename);
        auto destination = ZODE_TRY(safe_join(client.root, rel));
        bool destination_exists = platform::entry_exists(destination);
        if (destination_exists) {
            auto digest = ZODE_TRY(hash_file_checked(destination));
            if (digest != release.sha256 && !installed_file_unchanged(record, rel, destination))
                return fail_f("Файл {} уже принадлежит другой установке", release.filename);
        }
        if (!is_service_id(id)) {
            auto stray = ZODE_TRY(stray_manual_copy(client, state, release));
            if (stray)
                return fail_f("Найден ранее установленный вручную {}. Уберите его .mtmod; настройки сохраните", *stray);
        }
        plan.lines.push_back(fmt::format("{}: {} {}", install_action(state, id, destination_exists), release.name,
                                         release.version));
        if (__builtin_add_overflow(total, release.bytes, &total)) return fail("Слишком большой план");
        plan.steps.push_back(PlanStep{PlanStep::Install{std::move(release)}});
    }

    for (const auto& id : removed) {
        const Installed* record = find_record(state.installed, id);
        if (!record) record = find_record(state.pending, id);
        if (!record) continue;
        auto release = find_release(catalog, id);
        std::string name = release ? release->name : id;
        auto groups = checked_group_paths(removal_data_check(client, id, *record), state, id);
        if (purge.contains(id)) {
            if (!groups) return fail(groups.error());
            auto paths = ZODE_TRY(flatten_group_paths(id, *groups));
            std::set<std::string> categories;
            for (const auto& group : *groups) categories.insert(group.id);
            plan.removals.push_back(RemovalEntry{id, name, record->sha256, *groups});
            plan.lines.push_back(fmt::format("Удалить полностью: {} (настройки и данные будут удалены)", name));
            for (const auto& path : paths) plan.lines.push_back(fmt::format("Данные: {}", path));
            plan.steps.push_back(PlanStep{PlanStep::Purge{id, record->sha256, std::move(paths), std::move(categories)}});
        } else {
            std::optional<std::vector<DataGroup>> described;
            if (groups) described = std::move(*groups);
            plan.removals.push_back(RemovalEntry{id, name, record->sha256, std::move(described)});
            plan.lines.push_back(fmt::format("Удалить мод: {}", name));
            plan.steps.push_back(PlanStep{PlanStep::Remove{id}});
        }
    }

    if (total > kMaxPlanDownload) return fail("Устанавливайте моды меньшими группами");
    if (!plan.replace_files.empty())
        plan.lines.push_back(fmt::format("Будут заменены прежние служебные пакеты: {}. Настройки сохранятся.",
                                         plan.replace_files.size()));
    for (const auto& step : plan.steps) {
        const std::string& id = step_id(step);
        if (!state.manual_ids.contains(id)) continue;
        const Installed* record = find_record(state.installed, id);
        if (record) plan.manual_snapshot[id] = ManualCopy{record->file, record->sha256};
    }
    plan.download_bytes = total;
    return plan;
}

Result<Plan> check_removal_selection(const Plan& plan, const std::map<std::string, std::set<std::string>>& choices) {
    auto entry_of = [&](const std::string& id) -> const RemovalEntry* {
        auto it = std::find_if(plan.removals.begin(), plan.removals.end(),
                               [&](const RemovalEntry& e) { return e.id == id; });
        return it == plan.removals.end() ? nullptr : &*it;
    };
    for (const auto& [id, chosen] : choices)
        if (!entry_of(id)) return fail("Выбраны данные мода вне плана удаления");
    Plan converted = plan;
    for (auto& step : converted.steps) {
        bool removal = std::holds_alternative<PlanStep::Remove>(step.kind) ||
                       std::holds_alternative<PlanStep::Purge>(step.kind);
        if (!removal) continue;
        std::string id = step_id(step);
        if (is_service_id(id)) continue;
        const RemovalEntry* entry = entry_of(id);
        if (!entry) return fail("Отсутствует описание удаления");
        auto it = choices.find(id);
        if (it == choices.end() || it->second.empty()) {
            step.kind = PlanStep::Remove{id};
            continue;
        }
        if (!entry->data_groups) return fail("Этот мод не описывает свои данные; сохраните их");
        auto paths = ZODE_TRY(resolve_removal_categories(id, *entry->data_groups, it->second));
        step.kind = PlanStep::Purge{id, entry->sha256, std::move(paths), it->second};
    }
    return converted;
}

}  // namespace zode
