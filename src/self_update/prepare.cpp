#include "core/hash.hpp"
#include "core/path_text.hpp"
#include "platform/checked_files.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"
#include "repository/downloads.hpp"
#include "repository/signed_repository.hpp"
#include "self_update/copy.hpp"
#include "self_update/self_update.hpp"

namespace zode {

namespace fs = std::filesystem;

namespace {

// Writes `data` to `path`, replacing a file there (never following a link), and
// flushes it to the disk.
Status write_replacing(const fs::path& path, BytesView data, std::uint32_t mode) {
    platform::File file = ZODE_TRY(platform::open_truncated(path, mode));
    ZODE_TRY(platform::write_all(file, data));
    return platform::sync_file(file);
}

}  // namespace

Status prepare_self_update(const SignedRepository& repository, const fs::path& data_dir,
                           std::string_view repository_url, std::string_view trusted_root,
                           const UpdaterHooks& hooks) {
    const LauncherRelease* chosen = choose_launcher_release(repository.catalog.launcher);
    if (!chosen) return fail("Новых выпусков приложения нет");

    auto bytes = ZODE_TRY(fetch_target_to_memory(repository, chosen->artifact, kMaxReleaseBytes));
    if (sha256_hex(bytes) != chosen->sha256) return fail("Хеш приложения не совпал");

    auto running = ZODE_TRY(hooks.running_executable());
    auto destination = ZODE_TRY(platform::canonical_path(running));

    auto job_dir = data_dir / "updates" / fmt::format("{}-{}", chosen->version, chosen->sha256.substr(0, 16));
    ZODE_TRY(platform::create_directories(job_dir));
    auto candidate = job_dir / "candidate.exe";
    ZODE_TRY(write_replacing(candidate, bytes, 0755));
    auto trust_root = job_dir / "trusted-root.json";
    ZODE_TRY(write_replacing(trust_root, trusted_root, 0644));
    auto updater = job_dir / "Verdalio-updater.exe";
    ZODE_TRY(copy_file_synced(destination, updater, CopyMode::Replace));

    Job job;
    job.parent = platform::process_id();
    job.old_hash = ZODE_TRY(hash_file_checked(destination));
    job.destination = path_to_utf8(destination);
    job.candidate = path_to_utf8(candidate);
    job.hash = chosen->sha256;
    job.artifact = chosen->artifact;
    job.version = chosen->version;
    job.repository = std::string(repository_url);
    job.trust_root = path_to_utf8(trust_root);
    job.cache = path_to_utf8(data_dir);
    auto job_path = job_dir / "job.json";
    ZODE_TRY(write_replacing(job_path, write_job_fields(job), 0644));

    auto started = hooks.spawn(updater, {"--apply-update-job", path_to_utf8(job_path)});
    if (!started) return fail("Не удалось запустить обновление приложения", std::move(started).error());
    return {};
}

}  // namespace zode
