#pragma once

// The two video caches under the data folder: verified whole videos in
// video/<sha256>.mp4, and the block folders video/stream/<sha256>/ of
// streamed videos. Each is kept at or below 1 GiB, the new video included, by
// removing the oldest entries first. video/download.lock serialises whole-file
// work between instances; block folders are not locked.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "repository/signed_repository.hpp"

namespace zode {

// The verified whole copy of a signed video: an existing one checked again,
// else a download that takes its final name only when its length, SHA-256 and
// "ftyp" box are right. A copy that fails the check is deleted and downloaded
// once more; only a failure of that download is returned, saying what was
// wrong with the copy.
Result<std::filesystem::path> cache_video(const SignedRepository& repository, const std::filesystem::path& data_dir,
                                          std::string_view artifact);

// Downloads the video into the new file `part`, checks that it is an MP4 and
// moves it to `final_path`.
Result<std::filesystem::path> download_video_file(const std::filesystem::path& part,
                                                  const std::filesystem::path& final_path,
                                                  const SignedRepository& repository, std::string_view artifact);

// Removes the oldest block folders of other videos until they and `new_length`
// fit in 1 GiB. A folder holding anything but block files is left alone and
// not counted.
Status prune_stream_cache(const std::filesystem::path& data_dir, std::string_view sha256, std::uint64_t new_length);

}  // namespace zode
