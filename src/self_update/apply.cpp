#include "core/path_text.hpp"
#include "core/version.hpp"
#include "platform/checked_files.hpp"
#include "platform/files.hpp"
#include "platform/lock.hpp"
#include "repository/signed_repository.hpp"
#include "self_update/apply_job.hpp"
#include "self_update/copy.hpp"
#include "self_update/self_update.hpp"
#include "source/source.hpp"

namespace zode {

namespace fs = std::filesystem;

namespace {

constexpr auto kParentWait = std::chrono::seconds(35);
constexpr auto kParentPoll = std::chrono::milliseconds(150);

bool exists_following_links(const fs::path& path) {
    auto info = platform::entry_info_follow(path);
    return !info || info->kind != platform::EntryKind::Missing;
}

}  // namespace

Result<fs::path> replace_executable(const fs::path& destination, const fs::path& candidate, std::string_view old_hash,
                                    std::string_view new_hash) {
    if (ZODE_TRY(hash_file_checked(destination)) != old_hash) return fail("Приложение изменилось перед обновлением");
    if (ZODE_TRY(hash_file_checked(candidate)) != new_hash) return fail("Файл обновления изменился");
    if (!destination.has_parent_path()) return fail("Неверный путь приложения");
    if (!destination.has_filename()) return fail("Неверное имя приложения");

    auto dir = destination.parent_path();
    auto name = path_to_utf8(destination.filename());
    auto new_copy = dir / path_from_utf8(fmt::format("{}.new-{}", name, new_hash.substr(0, 16)));
    auto backup = dir / path_from_utf8(fmt::format("{}.previous-{}", name, old_hash.substr(0, 16)));
    // An unreadable entry counts as present: it is never overwritten blindly.
    if (exists_following_links(new_copy) || exists_following_links(backup))
        return fail("Осталась предыдущая попытка обновления; сохраните резервную копию отдельно");

    auto write_new_copy = [&]() -> Status {
        bool created = false;
        auto copied = copy_file_synced(candidate, new_copy, CopyMode::Exclusive, &created, destination);
        Status checked = copied;
        if (copied) {
            auto digest = hash_file_checked(new_copy);
            if (!digest) checked = std::unexpected(std::move(digest).error());
            else if (*digest != new_hash) checked = fail("Не удалось проверить записанную версию");
        }
        if (!checked && created) (void)platform::remove_entry(new_copy);
        return checked;
    };
    ZODE_TRY(write_new_copy());

    // Both copies take the destination's attributes, so that the replaced
    // program keeps them; a partial backup stays so that the next attempt
    // stops before touching anything.
    ZODE_TRY(copy_file_synced(destination, backup, CopyMode::Exclusive, nullptr, destination));
    if (ZODE_TRY(hash_file_checked(backup)) != old_hash) return fail("Резервная копия приложения не прошла проверку");
    // A disk may keep the rename below and lose the backup's still unflushed
    // name: the old version would then be gone. A failure here leaves both
    // copies, as a failed backup does.
    ZODE_TRY(platform::sync_directory(dir));

    if (auto moved = platform::rename_replace(new_copy, destination); !moved) {
        (void)platform::remove_entry(new_copy);
        return fail("Замена приложения отменена; предыдущая версия сохранилась", std::move(moved).error());
    }
    // The new version is in place, but a failed flush may lose the rename to a
    // power cut: that is reported, never success.
    ZODE_TRY(platform::sync_directory(dir));
    return backup;
}

Status apply_update_job(const fs::path& job_path, const UpdaterHooks& hooks) {
    auto bytes = platform::read_file_bounded(job_path, kMaxJobFileBytes, {.follow_links = true});
    if (!bytes) {
        auto problem = bytes.error().problem;
        if (problem == platform::OpenProblem::TooLarge || problem == platform::OpenProblem::NotRegular)
            return fail("Неверный файл обновления");
        return std::unexpected(std::move(bytes).error().error);
    }
    auto job = ZODE_TRY(read_job_json(*bytes));
    if (job.schema != 1) return fail("Неподдерживаемый формат обновления");

    const fs::path cache = path_from_utf8(job.cache);
    const fs::path destination = path_from_utf8(job.destination);
    const fs::path candidate = path_from_utf8(job.candidate);
    auto lock = platform::lock_file(cache / "self-update.lock", platform::LockWait::No);
    if (!lock) {
        if (lock.error().busy) return fail("Уже выполняется обновление приложения", std::move(lock.error().error));
        return std::unexpected(std::move(lock.error().error));
    }

    auto root = platform::read_file_bounded(path_from_utf8(job.trust_root), kMaxRootJsonBytes, {.follow_links = true});
    if (!root) return std::unexpected(std::move(root).error().error);
    auto repository =
        ZODE_TRY(refresh_catalog(job.repository, *root, cache, allows_local_repository(job.repository)));

    const LauncherRelease* release = nullptr;
    for (auto& r : repository.catalog.launcher)
        if (r.platform == kReleasePlatform && r.version == job.version && r.artifact == job.artifact &&
            r.sha256 == job.hash) {
            release = &r;
            break;
        }
    if (!release) return fail("Выпуск приложения больше не подтверждён каталогом");
    if (!version_greater(release->version, kRunningVersion)) return fail("Откат приложения запрещён");

    auto candidate_info = ZODE_TRY(platform::entry_info_follow(candidate));
    if (candidate_info.size != release->bytes) return fail("Файл обновления повреждён");
    if (ZODE_TRY(hash_file_checked(candidate)) != job.hash) return fail("Файл обновления повреждён");

    auto deadline = hooks.now() + kParentWait;
    while (hooks.process_running(job.parent)) {
        if (hooks.now() >= deadline) return fail("Предыдущий экземпляр не завершился");
        hooks.sleep(kParentPoll);
    }

    auto backup = ZODE_TRY(replace_executable(destination, candidate, job.old_hash, job.hash));

    auto started = hooks.spawn(destination,
                               {"--repository", job.repository, "--trust-root", job.trust_root, "--cache", job.cache});
    if (started) return {};

    auto start_error = std::move(started).error();
    auto current = hash_file_checked(destination);
    if (!current || *current != job.hash)
        return fail("Не удалось открыть новую версию; приложение не заменено", std::move(start_error));
    if (auto restored = platform::rename_replace(backup, destination); !restored) return restored;
    (void)platform::sync_directory(destination.parent_path());
    return fail("Не удалось открыть новую версию; предыдущая восстановлена", std::move(start_error));
}

Status apply_update_job(const fs::path& job_path) { return apply_update_job(job_path, UpdaterHooks::system()); }

}  // namespace zode
