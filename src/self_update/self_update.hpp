#pragma once

// Self-update: the running program hands a verified new release to a copy of
// itself (the updater), which replaces the executable once the program ended.

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.hpp"
#include "core/error.hpp"
#include "platform/system.hpp"
#include "zode_version.hpp"

namespace zode {

struct SignedRepository;

inline constexpr std::string_view kRunningVersion = kZodeVersion;
// Releases are offered for the platform of this build: the Windows executable
// would not run on Linux, and replacing a working program by it would break it.
inline const std::string_view kReleasePlatform = platform::release_platform();
inline constexpr std::uint64_t kMaxReleaseBytes = 134'217'728;
inline constexpr std::uint64_t kMaxJobFileBytes = 65'535;

// The job file job.json.
struct Job {
    std::uint32_t schema = 1;
    std::uint32_t parent = 0;
    std::string destination;
    std::string candidate;
    std::string hash;
    std::string artifact;
    std::string version;
    std::string old_hash;
    std::string repository;
    std::string trust_root;
    std::string cache;

    friend bool operator==(const Job&, const Job&) = default;
};

bool is_newer_launcher_release(const LauncherRelease& release);
std::strong_ordering cmp_release_versions(const LauncherRelease& a, const LauncherRelease& b);
// The release the self-update installs: the greatest newer one for this build's
// platform, the last of equals; null when there is none. Points into `releases`.
const LauncherRelease* choose_launcher_release(const std::vector<LauncherRelease>& releases);
std::string write_job_fields(const Job& job);
Result<Job> read_job_json(std::string_view bytes);

// What the updater does to the outside world, replaceable in tests.
struct UpdaterHooks {
    std::function<Result<std::uint32_t>(const std::filesystem::path&, const std::vector<std::string>&)> spawn;
    std::function<bool(std::uint32_t)> process_running;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    // The executable that the updater copy is made of.
    std::function<Result<std::filesystem::path>()> running_executable;
    // The system's: posix_spawn, /proc, the steady clock, a real sleep and
    // this process's own executable.
    static UpdaterHooks system();
};

Status prepare_self_update(const SignedRepository& repository, const std::filesystem::path& data_dir,
                           std::string_view repository_url, std::string_view trusted_root,
                           const UpdaterHooks& hooks = UpdaterHooks::system());
Status apply_update_job(const std::filesystem::path& job_path, const UpdaterHooks& hooks);
// Gives the backup path.
Result<std::filesystem::path> replace_executable(const std::filesystem::path& destination,
                                                 const std::filesystem::path& candidate, std::string_view old_hash,
                                                 std::string_view new_hash);

}  // namespace zode
