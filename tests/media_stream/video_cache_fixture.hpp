#pragma once

// The video cache cases' fixture: a signed local repository of three videos
// and the data folder the caches live in.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "media_stream/video_cache.hpp"
#include "media_stream/video_source.hpp"
#include "support/file_age.hpp"
#include "support/temp_dir.hpp"
#include "support/video_repo.hpp"

namespace zode::test {

inline constexpr std::uint64_t kMiB = 1'048'576;
inline const std::string kWhole = "videos/whole.mp4";        // no index: downloaded whole
inline const std::string kStreamed = "videos/streamed.mp4";  // with its index
inline const std::string kNotMp4 = "videos/not-mp4.mp4";     // signed, but no "ftyp"
inline const Bytes kWholeBytes = mp4_like(5'000, 3);
inline const Bytes kStreamedBytes = mp4_like(300'000, 4);
inline const Bytes kNotMp4Bytes(5'000, 'x');

inline std::string digest(BytesView bytes) { return hex_lower(sha256_raw(bytes)); }

// A file of `size` bytes that takes no room on disk.
inline void sparse(const std::filesystem::path& path, std::uint64_t size) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, size);
}

inline void age(const std::filesystem::path& path, std::chrono::hours by) { set_age(path, by); }

class VideoCache : public testing::Test {
protected:
    VideoCache() {
        videos.add_video(kWhole, kWholeBytes, std::nullopt);
        videos.add_video(kStreamed, kStreamedBytes);
        videos.add_video(kNotMp4, kNotMp4Bytes, std::nullopt);
        videos.publish();
        repository = videos.open_local(tmp / "tuf");
    }

    std::filesystem::path video_dir() const { return tmp / "data" / "video"; }
    std::filesystem::path cached(BytesView bytes) const { return video_dir() / (digest(bytes) + ".mp4"); }
    std::filesystem::path stream_dir() const { return video_dir() / "stream"; }

    Result<VideoSource> open(const std::string& artifact) {
        return open_video_stream(repository, tmp / "data", artifact);
    }

    TempDir tmp;
    VideoRepoBuilder videos{tmp.path()};
    SignedRepository repository;
};

}  // namespace zode::test
