#include "self_update/self_update.hpp"

#include <thread>

#include "core/json.hpp"
#include "core/version.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

namespace zode {

bool is_newer_launcher_release(const LauncherRelease& release) {
    return release.platform == kReleasePlatform && version_greater(release.version, kRunningVersion);
}

std::strong_ordering cmp_release_versions(const LauncherRelease& a, const LauncherRelease& b) {
    if (version_greater(a.version, b.version)) return std::strong_ordering::greater;
    if (a.version == b.version) return std::strong_ordering::equal;
    return std::strong_ordering::less;
}

const LauncherRelease* choose_launcher_release(const std::vector<LauncherRelease>& releases) {
    const LauncherRelease* chosen = nullptr;
    for (const auto& release : releases) {
        if (!is_newer_launcher_release(release)) continue;
        if (!chosen || cmp_release_versions(*chosen, release) != std::strong_ordering::greater) chosen = &release;
    }
    return chosen;
}

std::string write_job_fields(const Job& job) {
    json::Ordered out;
    out["schema"] = job.schema;
    out["parent"] = job.parent;
    out["destination"] = job.destination;
    out["candidate"] = job.candidate;
    out["hash"] = job.hash;
    out["artifact"] = job.artifact;
    out["version"] = job.version;
    out["old_hash"] = job.old_hash;
    out["repository"] = job.repository;
    out["trust_root"] = job.trust_root;
    out["cache"] = job.cache;
    return json::pretty(out);
}

Result<Job> read_job_json(std::string_view bytes) {
    auto value = ZODE_TRY(json::parse_strict(bytes));
    auto r = ZODE_TRY(json::RecordReader::open(value,
                                               {"schema", "parent", "destination", "candidate", "hash", "artifact",
                                                "version", "old_hash", "repository", "trust_root", "cache"},
                                               json::UnknownKeys::Refuse));
    Job job;
    job.schema = ZODE_TRY(r.u32("schema"));
    job.parent = ZODE_TRY(r.u32("parent"));
    job.destination = ZODE_TRY(r.string("destination"));
    job.candidate = ZODE_TRY(r.string("candidate"));
    job.hash = ZODE_TRY(r.string("hash"));
    job.artifact = ZODE_TRY(r.string("artifact"));
    job.version = ZODE_TRY(r.string("version"));
    job.old_hash = ZODE_TRY(r.string("old_hash"));
    job.repository = ZODE_TRY(r.string("repository"));
    job.trust_root = ZODE_TRY(r.string("trust_root"));
    job.cache = ZODE_TRY(r.string("cache"));
    return job;
}

UpdaterHooks UpdaterHooks::system() {
    return UpdaterHooks{
        .spawn = [](const std::filesystem::path& program, const std::vector<std::string>& args) {
            return platform::spawn_detached(program, args);
        },
        .process_running = [](std::uint32_t pid) { return platform::process_running(pid); },
        .now = [] { return std::chrono::steady_clock::now(); },
        .sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
        .running_executable = [] { return platform::executable_path(); },
    };
}

}  // namespace zode
