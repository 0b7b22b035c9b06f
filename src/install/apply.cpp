#include "install/apply.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "config_data/data_digest.hpp"
#include "config_data/owned_data.hpp"
#include "core/hash.hpp"
#include "core/mod_id.hpp"
#include "core/relative_path.hpp"
#include "core/text.hpp"
#include "install/removal_data.hpp"
#include "install/service_mods.hpp"
#include "package/package.hpp"
#include "platform/checked_files.hpp"
#include "platform/files.hpp"

namespace zode {

namespace {

const std::string kManualObservedPath = fmt::format("{}/manual-observed.json", kLauncherDir);
const std::string kSourceConfigPath = fmt::format("{}/source.json", kLauncherDir);

// Two names of one file: a rename in letter case on a case-insensitive volume.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto first = platform::entry_info(a);
    auto second = platform::entry_info(b);
    return first && second && first->kind == platform::EntryKind::File && second->kind == platform::EntryKind::File &&
           first->device == second->device && first->inode == second->inode;
}

// Held for the whole of an operation that changes the folder.
struct FolderHold {
    platform::FileLock lock;
    State state;
};

Result<FolderHold> take_folder(const GameClient& client, bool confirmed) {
    ZODE_TRY(recheck_client(client, confirmed));
    FolderHold hold;
    hold.lock = ZODE_TRY(lock_launcher(client));
    ZODE_TRY(recover_transaction(client));
    hold.state = ZODE_TRY(load_install_state(client));
    return hold;
}

Status check_manual_copies(const Plan& plan, const State& state) {
    for (const auto& [id, copy] : plan.manual_snapshot) {
        auto record = state.installed.find(id);
        if (record == state.installed.end()) return fail("Ручная установка исчезла. Подготовьте план заново");
        if (!state.manual_ids.contains(id) || record->second.file != copy.file || record->second.sha256 != copy.sha256)
            return fail("Ручная установка изменилась. Подготовьте план заново");
    }
    for (const auto& step : plan.steps) {
        const std::string& id = step_id(step);
        if (state.manual_ids.contains(id) && !plan.manual_snapshot.contains(id))
            return fail("Ручная установка появилась после подготовки плана");
    }
    return {};
}

// The work of one application, built step by step before anything is written.
struct Application {
    const GameClient& client;
    const State& loaded;
    State next;
    FileOps ops;
    DataOwners owners;

    Status install(const ModRelease& release, const DownloadedPackages& packages);
    Status remove(const std::string& id);
    Status drop_outdated(const std::string& id);
    Status purge(const PlanStep::Purge& step);
    Status replace_service_package(const std::string& rel, const std::string& digest);
};

Status Application::install(const ModRelease& release, const DownloadedPackages& packages) {
    const std::string& id = release.id;
    if (std::find(release.game_versions.begin(), release.game_versions.end(), client.version) ==
        release.game_versions.end())
        return fail("Пакет несовместим с клиентом");
    auto downloaded = packages.find(id);
    if (downloaded == packages.end()) return fail("Не загружен пакет");
    const Bytes& bytes = downloaded->second;
    if (bytes.size() != release.bytes || sha256_hex(bytes) != release.sha256)
        return fail_f("Пакет {} повреждён", release.name);
    PackageMeta meta = ZODE_TRY(validate_package(bytes));
    if (meta.id != id || meta.version != release.version) return fail("meta.xml не соответствует каталогу");

    const Installed* previous = nullptr;
    if (!next.manual_ids.contains(id)) {
        if (auto it = next.installed.find(id); it != next.installed.end())
            previous = &it->second;
        else if (auto it = next.pending.find(id); it != next.pending.end())
            previous = &it->second;
    }
    std::optional<std::vector<DataGroup>> previous_groups;
    if (previous)
        if (auto groups = removal_data_check(client, id, *previous)) previous_groups = std::move(*groups);
    // Data an older release declared stays the mod's own: never lost to an update.
    std::optional<std::vector<DataGroup>> groups = previous_groups;
    if (meta.data_groups)
        groups = ZODE_TRY(merge_data_groups(id, previous_groups.value_or(std::vector<DataGroup>{}), *meta.data_groups));
    std::optional<std::vector<std::string>> owned;
    if (groups) owned = ZODE_TRY(flatten_group_paths(id, *groups));

    std::string destination = fmt::format("mods/{}/{}", client.version, release.filename);
    auto destination_path = ZODE_TRY(safe_join(client.root, destination));
    if (auto it = next.installed.find(id); it != next.installed.end()) {
        const std::string old_file = it->second.file;
        ZODE_TRY(check_installed_file(client, it->second, ops));
        if (old_file != destination && text::ascii_iequal(old_file, destination)) {
            auto old_path = ZODE_TRY(safe_join(client.root, old_file));
            if (same_file(old_path, destination_path)) ops.erase(old_file);
        }
    }
    if (platform::entry_exists(destination_path) && !ops.contains(destination)) {
        auto digest = ZODE_TRY(hash_file_checked(destination_path));
        if (digest != release.sha256) return fail_f("Файл {} изменён другим приложением", release.filename);
    }
    ops[destination] = bytes;
    next.installed[id] = Installed{release.version, client.version, destination, release.sha256, std::move(owned),
                                   std::move(groups)};
    next.manual_ids.erase(id);
    next.pending.erase(id);
    next.seen[id] = release.version;
    return {};
}

Status Application::remove(const std::string& id) {
    next.manual_ids.erase(id);
    if (auto it = next.installed.find(id); it != next.installed.end()) {
        Installed record = std::move(it->second);
        next.installed.erase(it);
        ZODE_TRY(check_installed_file(client, record, ops));
    }
    next.pending.erase(id);
    next.seen.erase(id);
    return {};
}

Status Application::drop_outdated(const std::string& id) {
    auto it = next.installed.find(id);
    if (it == next.installed.end()) return fail("Состав модов изменился. Подготовьте очистку заново");
    Installed record = std::move(it->second);
    next.installed.erase(it);
    if (record.game_version == client.version) return fail("Нельзя очистить пакет текущей версии игры");
    if (!is_service_id(id) && !record.data_groups) {
        // Learned now while the package is still there to tell.
        if (auto groups = removal_data_check(client, id, record)) {
            record.owned_data = ZODE_TRY(flatten_group_paths(id, *groups));
            record.data_groups = std::move(*groups);
        }
    }
    ZODE_TRY(check_installed_file(client, record, ops));
    if (is_service_id(id)) {
        next.seen.erase(id);
    } else {
        next.pending[id] = std::move(record);
    }
    return {};
}

Status Application::purge(const PlanStep::Purge& step) {
    const std::string& id = step.id;
    const Installed* record = nullptr;
    if (auto it = next.installed.find(id); it != next.installed.end())
        record = &it->second;
    else if (auto it = next.pending.find(id); it != next.pending.end())
        record = &it->second;
    if (!record) return fail("Состав модов изменился. Подготовьте удаление заново");
    auto groups = ZODE_TRY(removal_data_check(client, id, *record));
    auto paths = ZODE_TRY(resolve_removal_categories(id, groups, step.categories));
    if (record->sha256 != step.sha256 || paths != step.paths)
        return fail("Описание удаления изменилось. Подготовьте удаление заново");
    ZODE_TRY(check_mod_data_ownership(loaded, id, step.paths));
    if (next.installed.contains(id)) ZODE_TRY(check_installed_file(client, *record, ops));
    for (const auto& path : step.paths) {
        ZODE_TRY(validate_data_path(id, path));
        auto full = ZODE_TRY(safe_join(client.root, path));
        if (!platform::entry_exists(full)) continue;
        ops[path] = std::nullopt;
        owners[path] = id;
    }
    next.installed.erase(id);
    next.manual_ids.erase(id);
    next.pending.erase(id);
    next.seen.erase(id);
    return {};
}

Status Application::replace_service_package(const std::string& rel, const std::string& digest) {
    if (!is_package_path(rel)) return fail("Неверный путь прежнего служебного пакета");
    auto path = ZODE_TRY(safe_join(client.root, rel));
    auto current = hash_file_checked(path);
    if (!current) return fail("Прежний служебный пакет изменился. Подготовьте обновление заново", current.error());
    if (*current != digest) return fail("Прежний служебный пакет изменился. Подготовьте обновление заново");
    auto bytes = platform::read_file_bounded(path, kMaxPackageBytes);
    if (!bytes) return fail(bytes.error().error);
    auto meta = validate_package(*bytes);
    if (!meta) return fail("Файл не является прежним служебным модом", meta.error());
    if (!is_service_id(meta->id)) return fail("Файл не является прежним служебным модом");
    if (auto it = ops.find(rel); it != ops.end() && it->second) return fail("Удаление пересекается с новым пакетом");
    ops[rel] = std::nullopt;
    return {};
}

std::uint32_t next_schema(const State& state) {
    auto has = [&](auto member) {
        return std::any_of(state.installed.begin(), state.installed.end(),
                           [&](const auto& entry) { return (entry.second.*member).has_value(); });
    };
    if (!state.pending.empty()) return 4;
    if (has(&Installed::data_groups)) return std::max<std::uint32_t>(state.schema, 3);
    if (state.schema < 2 && has(&Installed::owned_data)) return 2;
    return state.schema;
}

std::string manual_observed_json(const State& state, const GameClient& client) {
    json::Ordered object = json::Ordered::object();
    for (const auto& id : state.manual_ids)
        if (auto entry = installed_record_for(state.installed, client.version, id))
            object[entry->first] = installed_to_json(entry->second);
    return json::compact(object);
}

}  // namespace

Status check_installed_file(const GameClient& client, const Installed& record, FileOps& ops) {
    auto path = ZODE_TRY(safe_join(client.root, record.file));
    if (!platform::entry_exists(path)) return {};
    auto digest = hash_file_checked(path);
    std::string message = fmt::format("Файл {} изменён вне лаунчера. Автозамена отменена", record.file);
    if (!digest) return fail(std::move(message), digest.error());
    if (*digest != record.sha256) return fail(std::move(message));
    ops[record.file] = std::nullopt;
    return {};
}

Result<State> apply_plan(const GameClient& client, const Plan& plan, const DownloadedPackages& packages,
                         bool confirmed, const std::optional<Source>& source) {
    FolderHold hold = ZODE_TRY(take_folder(client, confirmed));
    if (plan.steps.empty() && plan.replace_files.empty()) return std::move(hold.state);
    ZODE_TRY(check_manual_copies(plan, hold.state));

    Application work{client, hold.state, hold.state, {}, {}};
    for (const auto& step : plan.steps) {
        Status done = std::visit(
            [&](const auto& kind) -> Status {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<Kind, PlanStep::Install>)
                    return work.install(kind.release, packages);
                else if constexpr (std::is_same_v<Kind, PlanStep::Remove>)
                    return work.remove(kind.id);
                else if constexpr (std::is_same_v<Kind, PlanStep::DropOutdated>)
                    return work.drop_outdated(kind.id);
                else
                    return work.purge(kind);
            },
            step.kind);
        if (!done) return std::unexpected(std::move(done).error());
    }
    for (const auto& [rel, digest] : plan.replace_files) ZODE_TRY(work.replace_service_package(rel, digest));

    State& next = work.next;
    ZODE_TRY(check_data_ownership(next));
    if (work.owners.size() > kMaxDataDeletions) return fail("Удаляйте данные меньшими группами");
    next.schema = next_schema(next);
    if (has_service_mod_installed(next) && !has_manual_service_mod(next)) {
        work.ops[kManualObservedPath] = manual_observed_json(next, client);
        if (source) work.ops[kSourceConfigPath] = ZODE_TRY(notifications_config(*source));
    }
    work.ops[std::string(kStatePath)] = ZODE_TRY(serialise_state(next));
    ZODE_TRY(run_transaction(client, work.ops, work.owners, confirmed));
    return std::move(work.next);
}

Status save_state_settings(const GameClient& client, const State& wanted, bool confirmed) {
    FolderHold hold = ZODE_TRY(take_folder(client, confirmed));
    State& state = hold.state;
    state.notifications = wanted.notifications;
    state.auto_update = wanted.auto_update;
    state.seen = wanted.seen;
    FileOps ops;
    ops[std::string(kStatePath)] = ZODE_TRY(serialise_state(state));
    return run_transaction(client, ops, {}, confirmed);
}

Result<std::vector<std::string>> installed_status(const GameClient& client) {
    State state = ZODE_TRY(load_install_state(client));
    std::vector<std::string> lines;
    for (const auto& [id, record] : state.installed) {
        auto path = ZODE_TRY(safe_join(client.root, record.file));
        std::string_view status;
        auto info = platform::entry_info(path);
        if (!info || info->kind == platform::EntryKind::Missing) {
            status = "файл отсутствует";
        } else {
            auto digest = ZODE_TRY(hash_file_checked(path));
            if (digest != record.sha256)
                status = "файл изменён";
            else if (record.game_version == client.version)
                status = "исправен";
            else
                status = "нужна установка для новой версии игры";
        }
        lines.push_back(fmt::format("{}: {}", id, status));
    }
    return lines;
}

}  // namespace zode
