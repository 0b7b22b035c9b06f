/*
 * Chooses how a signed video is played: as a verified whole copy given as a file URL, or through a
 * loopback stream server that checks each block against a signed index. `open_video_stream` plays
 * the whole copy when one already exists or when no stream index is signed for the artifact.
 * Otherwise it fetches and checks the index, prepares and prunes the block folders, then starts
 * the accept thread. The returned handle stops that server when its last copy goes, and the three
 * accessors below act on either kind of source.
 */
#include "media_stream/video_source.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "platform/checked_files.hpp"
#include "media_stream/stream_index.hpp"
#include "media_stream/video_cache.hpp"
#include "platform/files.hpp"
#include "platform/socket.hpp"
#include "platform/system.hpp"
#include "platform/thread.hpp"
#include "repository/downloads.hpp"

namespace zode {

namespace {

namespace fs = std::filesystem;

// The unguessable first segment of the stream's path.
constexpr std::size_t kTokenBytes = 24;

Result<VideoSource> whole_file(const SignedRepository& repository, const fs::path& data_dir, std::string_view artifact) {
    return VideoSource{VideoSource::File{ZODE_TRY(cache_video(repository, data_dir, artifact))}};
}

}  // namespace

Result<VideoSource> open_video_stream(const SignedRepository& repository, const fs::path& data_dir,
                                      std::string_view artifact) {
    // The video's signed SHA-256 names both the whole copy and the block folder, so it is read
    // before either is looked at.
    SignedTargetInfo video = ZODE_TRY(signed_target_info(repository, artifact, kVideoDownloadLimit));
    // A copy made earlier is verified again and played whole.
    if (ZODE_TRY(platform::entry_info(data_dir / "video" / (video.sha256 + ".mp4"))).kind !=
        platform::EntryKind::Missing)
        return whole_file(repository, data_dir, artifact);
    const std::string index_name = std::string(artifact) + ".stream.json";
    // With no signed index there is nothing to check blocks against, so the video is downloaded
    // whole.
    if (!has_signed_target(repository, index_name)) return whole_file(repository, data_dir, artifact);

    // The signed length says first whether the index is too long: the
    // download's own limit would only tell that some file is.
    SignedTargetInfo signed_index = ZODE_TRY(signed_target_info(repository, index_name, UINT64_MAX));
    if (signed_index.length > kStreamIndexDownloadLimit) return fail("Слишком большой индекс видео");
    Bytes text = ZODE_TRY(fetch_target_to_memory(repository, index_name, kStreamIndexDownloadLimit));
    Index index = ZODE_TRY(parse_index(text));
    // The index must match this artifact's signed info before any folder, listener or thread is
    // created, so a bad index leaves nothing running.
    ZODE_TRY(check_index(index, artifact, video));

    ZODE_TRY(platform::create_directories(data_dir));
    fs::path block_folder = ZODE_TRY(safe_join(data_dir, "video/stream/" + video.sha256));
    ZODE_TRY(platform::create_directories(block_folder));
    // The room asked for is the whole video's length; this video's own folder is neither counted
    // nor removed.
    ZODE_TRY(prune_stream_cache(data_dir, video.sha256, video.length));

    platform::Listener listener = ZODE_TRY(platform::listen_loopback());
    const std::string host = listener.address();
    // 24 random bytes give a 48-character lowercase token.
    const std::string token = hex_lower(ZODE_TRY(platform::random_bytes(kTokenBytes)));
    const std::string path = fmt::format("/{}/video.mp4", token);
    auto server = std::make_shared<VideoStreamServer>(std::move(index), repository, std::move(block_folder), path, host);
    ZODE_TRY(platform::start_detached_thread(
        "verified-video", [server, listener = std::make_shared<platform::Listener>(std::move(listener))] {
            run_stream_server(server, std::move(*listener));
        }));
    // The threads hold `server`; the sources hold this handle, and the last
    // of them to go stops the server, played or not.
    std::shared_ptr<VideoStreamServer> handle(server.get(), [server](VideoStreamServer* s) { s->stop = true; });
    return VideoSource{VideoSource::Stream{std::move(handle), "http://" + host + path}};
}

Result<std::string> player_source_url(const VideoSource& source) {
    if (auto* stream = std::get_if<VideoSource::Stream>(&source.where)) return stream->url;
    // A file source's path is checked again on every call.
    const fs::path& path = std::get<VideoSource::File>(source.where).path;
    auto info = ZODE_TRY(platform::entry_info(path));
    // Anything but a regular file, or one over the download limit, is refused.
    if (info.kind != platform::EntryKind::File || info.size > kVideoDownloadLimit)
        return fail("Видео не найдено или слишком велико");
    fs::path canonical = ZODE_TRY(platform::canonical_path(path));
    auto url = platform::file_url_of(canonical);
    if (!url) return fail("Неверный путь видео");
    return *url;
}

std::optional<std::string> stream_last_error(const VideoSource& source) {
    auto* stream = std::get_if<VideoSource::Stream>(&source.where);
    // A file source never has a stream error.
    if (!stream) return std::nullopt;
    std::lock_guard lock(stream->server->last_error_mutex);
    return stream->server->last_error;
}

void stop_video_stream(const VideoSource& source) {
    // Stops serving at once, even while handles to the source remain; a file source is left as it
    // is.
    if (auto* stream = std::get_if<VideoSource::Stream>(&source.where)) stream->server->stop = true;
}

}  // namespace zode
