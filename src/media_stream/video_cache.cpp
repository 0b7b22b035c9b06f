#include "media_stream/video_cache.hpp"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/checked_files.hpp"
#include "media_stream/stream_index.hpp"
#include "platform/files.hpp"
#include "platform/lock.hpp"
#include "platform/read_at.hpp"
#include "repository/downloads.hpp"

namespace zode {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHashPiece = 65'536;
const char* const kCacheTooLarge = "Кэш видео слишком велик";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 64 hex digits of either case, then `suffix`.
bool is_digest_name(std::string_view name, std::string_view suffix) {
    return name.size() == 64 + suffix.size() && name.ends_with(suffix) &&
           std::all_of(name.begin(), name.begin() + 64, is_hex);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Whether `total` and a new entry of `new_length` bytes (at most the video
// limit) stay within the cache limit.
bool fits(std::uint64_t total, std::uint64_t new_length) {
    return new_length <= kVideoCacheLimit && total <= kVideoCacheLimit - new_length;
}

struct Evictable {
    fs::path path;
    std::int64_t mtime_ns = 0;
    std::uint64_t size = 0;
};

// Oldest first; an entry that cannot be removed is passed over. Gives the total left.
template <class Remove>
std::uint64_t evict_oldest(std::vector<Evictable> entries, std::uint64_t total, std::uint64_t new_length,
                           Remove remove) {
    std::ranges::stable_sort(entries, {}, &Evictable::mtime_ns);
    for (const Evictable& entry : entries) {
        if (fits(total, new_length)) break;
        if (remove(entry.path)) total -= std::min(entry.size, total);
    }
    return total;
}

constexpr const char* kNotMp4 = "Видео не является MP4";

// Whether the file starts with an MP4 "ftyp" box.
Result<bool> has_mp4_box(const platform::File& file) {
    std::string start = ZODE_TRY(platform::read_at(file, 0, 12));
    return start.substr(4, 4) == "ftyp";
}

// What is wrong with a copy made earlier, checked again in full: none when it
// is the signed video. Errors are the system's, not the copy's.
Result<std::optional<std::string>> cached_video_fault(const fs::path& path, const SignedTargetInfo& video) {
    auto file = platform::open_read(path, {.follow_links = false, .require_regular = true});
    if (!file) return fail(std::move(file.error().error));
    auto info = ZODE_TRY(platform::file_info(*file));
    if (info.size > video.length) return std::optional<std::string>(kCacheTooLarge);
    if (info.size < video.length) return std::optional<std::string>("Кэш видео неполон");

    Sha256 digest;
    std::string piece(kHashPiece, '\0');
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t n = ZODE_TRY(platform::read_some(*file, piece.data(), piece.size()));
        if (n == 0) break;
        total += n;
        if (total > kVideoDownloadLimit) return std::optional<std::string>(kCacheTooLarge);
        digest.update(piece.data(), n);
    }
    if (digest.finish_hex() != video.sha256) return std::optional<std::string>("Кэш видео изменён");
    if (!ZODE_TRY(has_mp4_box(*file))) return std::optional<std::string>(kNotMp4);
    return std::optional<std::string>();
}

// Every "<sha256>.part" under download.lock is left over from a download that
// was cut short (a window closed mid-job): no other download can be running,
// and none of them is counted against the limit, so all go.
Status remove_left_over_parts(const fs::path& video_dir) {
    for (const platform::DirEntry& entry : ZODE_TRY(platform::list_directory(video_dir)))
        if (is_digest_name(entry.name, ".part") && entry.kind != platform::EntryKind::Directory)
            ZODE_TRY(platform::remove_entry(video_dir / entry.name));
    return {};
}

Status make_room_for_video(const fs::path& video_dir, std::uint64_t new_length) {
    std::vector<Evictable> cached;
    std::uint64_t total = 0;
    for (const platform::DirEntry& entry : ZODE_TRY(platform::list_directory(video_dir))) {
        if (!is_digest_name(entry.name, ".mp4") || entry.kind == platform::EntryKind::Link) continue;
        fs::path path = video_dir / entry.name;
        auto info = ZODE_TRY(platform::entry_info(path));
        cached.push_back({path, info.mtime_ns, info.size});
        total = saturating_add(total, info.size);
    }
    total = evict_oldest(std::move(cached), total, new_length,
                         [](const fs::path& path) { return platform::remove_entry(path).has_value(); });
    if (!fits(total, new_length))
        return fail("Кэш видео занят. Закройте другие окна приложения и повторите загрузку.");
    return {};
}

// The size of a block folder, or nullopt when it holds anything but block
// files (it is then not ours to count or remove).
Result<std::optional<std::uint64_t>> block_folder_size(const fs::path& folder) {
    std::uint64_t size = 0;
    for (const platform::DirEntry& entry : ZODE_TRY(platform::list_directory(folder))) {
        if (entry.kind != platform::EntryKind::File ||
            !(entry.name.ends_with(".chunk") || entry.name.ends_with(".part")))
            return std::nullopt;
        size = saturating_add(size, ZODE_TRY(platform::entry_info(folder / entry.name)).size);
    }
    return size;
}

// Room first, then the download under the ".part" name; whatever fails leaves
// no ".part" behind. The caller holds download.lock.
Result<fs::path> download_whole_video(const SignedRepository& repository, const fs::path& data_dir,
                                      const fs::path& video_dir, const fs::path& final_path,
                                      const SignedTargetInfo& video, std::string_view artifact) {
    ZODE_TRY(remove_left_over_parts(video_dir));
    ZODE_TRY(make_room_for_video(video_dir, video.length));
    fs::path part = ZODE_TRY(safe_join(data_dir, fmt::format("video/{}.part", video.sha256)));
    if (ZODE_TRY(platform::entry_info(part)).kind != platform::EntryKind::Missing)
        ZODE_TRY(platform::remove_entry(part));
    auto downloaded = download_video_file(part, final_path, repository, artifact);
    if (!downloaded) (void)platform::remove_entry(part);
    return downloaded;
}

}  // namespace

Result<fs::path> download_video_file(const fs::path& part, const fs::path& final_path,
                                     const SignedRepository& repository, std::string_view artifact) {
    platform::File file = ZODE_TRY(platform::create_new_file(part));
    ZODE_TRY(fetch_target_to_file(repository, artifact, kVideoDownloadLimit, file));
    ZODE_TRY(platform::sync_file(file));
    if (!ZODE_TRY(has_mp4_box(file))) return fail(kNotMp4);
    file.close();
    ZODE_TRY(platform::rename_replace(part, final_path));
    // The new name lasts a power cut only once its folder is flushed; a copy
    // that may not last is not reported as cached.
    if (auto synced = platform::sync_directory(final_path.parent_path()); !synced) {
        (void)platform::remove_entry(final_path);
        return std::unexpected(std::move(synced).error());
    }
    return final_path;
}

Result<fs::path> cache_video(const SignedRepository& repository, const fs::path& data_dir, std::string_view artifact) {
    SignedTargetInfo video = ZODE_TRY(signed_target_info(repository, artifact, kVideoDownloadLimit));
    ZODE_TRY(platform::create_directories(data_dir));
    fs::path video_dir = ZODE_TRY(safe_join(data_dir, "video"));
    ZODE_TRY(platform::create_directory(video_dir));
    fs::path lock_path = ZODE_TRY(safe_join(data_dir, "video/download.lock"));
    auto lock = platform::lock_file(lock_path, platform::LockWait::No);
    if (!lock) {
        if (lock.error().busy)
            return fail("Видео уже загружается в другом окне приложения", std::move(lock.error().error));
        return fail(std::move(lock.error().error));
    }

    fs::path final_path = ZODE_TRY(safe_join(data_dir, fmt::format("video/{}.mp4", video.sha256)));
    if (ZODE_TRY(platform::entry_info(final_path)).kind == platform::EntryKind::Missing)
        return download_whole_video(repository, data_dir, video_dir, final_path, video, artifact);
    auto fault = ZODE_TRY(cached_video_fault(final_path, video));
    if (!fault) return final_path;
    // A copy that is not the signed video is worth nothing, and keeping it
    // would fail every later playback: it goes, and one download replaces it.
    if (auto removed = platform::remove_entry(final_path); !removed) return fail(*fault, std::move(removed).error());
    auto downloaded = download_whole_video(repository, data_dir, video_dir, final_path, video, artifact);
    if (!downloaded) return fail(fmt::format("{}. Загрузить видео заново не удалось", *fault), std::move(downloaded).error());
    return downloaded;
}

Status prune_stream_cache(const fs::path& data_dir, std::string_view sha256, std::uint64_t new_length) {
    const fs::path stream_dir = data_dir / "video" / "stream";
    std::vector<Evictable> folders;
    std::uint64_t total = 0;
    for (const platform::DirEntry& entry : ZODE_TRY(platform::list_directory(stream_dir))) {
        // The current video's folder grows while it plays; it is never counted or removed.
        if (!is_digest_name(entry.name, "") || entry.kind != platform::EntryKind::Directory || entry.name == sha256)
            continue;
        fs::path folder = stream_dir / entry.name;
        auto size = ZODE_TRY(block_folder_size(folder));
        if (!size) continue;
        folders.push_back({folder, ZODE_TRY(platform::entry_info(folder)).mtime_ns, *size});
        total = saturating_add(total, *size);
    }
    total = evict_oldest(std::move(folders), total, new_length,
                         [](const fs::path& path) { return platform::remove_tree(path).has_value(); });
    if (!fits(total, new_length)) return fail("Кэш потокового видео занят");
    return {};
}

}  // namespace zode
