#pragma once

// Where the player takes one catalog video from: a verified whole copy in the
// video cache, or a running loopback server that streams it block by block,
// each block checked against the signed stream index. Built on the video
// job's thread; read on the player thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "media_stream/stream_server.hpp"
#include "repository/signed_repository.hpp"

namespace zode {

// Immutable once built; copies share the server.
struct VideoSource {
    // The verified whole file video/<sha256>.mp4.
    struct File {
        std::filesystem::path path;
    };
    // A running server and "http://127.0.0.1:PORT/{token}/video.mp4". The
    // server stops when its `stop` is set (stop_video_stream) or when the last
    // VideoSource holding it goes; its threads let go of it soon after.
    struct Stream {
        std::shared_ptr<VideoStreamServer> server;
        std::string url;
    };
    std::variant<File, Stream> where;
};

// A whole copy when one is cached or the video has no signed index, else a
// stream server started on its own thread "verified-video".
Result<VideoSource> open_video_stream(const SignedRepository& repository, const std::filesystem::path& data_dir,
                                      std::string_view artifact);

// The URL for the player: the stream's, or a "file://" URL of the checked,
// canonical whole file.
Result<std::string> player_source_url(const VideoSource& source);

// A copy of the stream's last block failure (its full text); none for a file.
std::optional<std::string> stream_last_error(const VideoSource& source);

// Sets the stream server's `stop` (nothing for a file): the accept loop ends
// within 10 ms, no new block is started and a block fetch is cancelled.
void stop_video_stream(const VideoSource& source);

}  // namespace zode
