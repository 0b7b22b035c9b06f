// The loopback stream server serving a 256 MiB video: from a full block
// folder (each block read and its SHA-256 checked) and from the memory cache,
// beside a plain read of the file with and without its SHA-256, in one run.
// Goal: at least 500 MB/s from the block folder.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "media_stream/video_source.hpp"
#include "support/best_of.hpp"
#include "support/raw_client.hpp"
#include "support/temp_dir.hpp"
#include "support/video_repo.hpp"

namespace fs = std::filesystem;
using namespace zode;

namespace {

constexpr std::uint64_t kVideoBytes = 256ull << 20;
constexpr std::uint64_t kBlock = 262'144;
constexpr int kRounds = 5;
const std::string kArtifact = "videos/bench.mp4";

void report(const char* what, std::uint64_t bytes, double seconds) {
    fmt::print("{:<52} {:8.1f} MB/s  ({:.3f} s)\n", what, static_cast<double>(bytes) / seconds / 1e6, seconds);
}

const VideoStreamServer& server_of(const VideoSource& source) {
    return *std::get<VideoSource::Stream>(source.where).server;
}

// GETs `range` (none: the whole video) and drops the reply; the bytes that came.
std::uint64_t fetch(const VideoSource& source, const std::string& range = {}) {
    const VideoStreamServer& server = server_of(source);
    test::RawClient client(test::port_of(server.host));
    std::string head = fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\n", server.path, server.host);
    if (!range.empty()) head += "Range: " + range + "\r\n";
    client.send(head + "\r\n");
    return client.drain();
}

// Reads the file in block-sized pieces, hashing each when asked.
void read_file(const fs::path& path, bool hash) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string piece(kBlock, '\0');
    for (;;) {
        ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n <= 0) break;
        if (hash) (void)sha256_raw(BytesView(piece.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
}

}  // namespace

int main() {
    test::TempDir tmp;
    Bytes video(kVideoBytes, '\0');
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i < video.size(); i += 8) {
        std::uint64_t word = random();
        std::memcpy(video.data() + i, &word, 8);
    }
    video.replace(0, 12, std::string("\0\0\0\x18" "ftypisom", 12));

    test::VideoRepoBuilder videos(tmp.path());
    videos.add_video(kArtifact, video);
    videos.publish();
    const fs::path file = videos.repo.tuf.dir / videos.repo.tuf.target_path(kArtifact);
    video.clear();
    video.shrink_to_fit();
    SignedRepository repository = videos.open_local(tmp / "tuf");
    auto open = [&] {
        auto source = open_video_stream(repository, tmp / "data", kArtifact);
        if (!source) {
            fmt::print(stderr, "open_video_stream: {}\n", source.error().full_text());
            std::exit(1);
        }
        return std::move(*source);
    };

    // The first playback fetches every block from the (local) repository,
    // checks it and stores it: that fills the block folder.
    auto first_start = std::chrono::steady_clock::now();
    {
        VideoSource source = open();
        std::uint64_t got = fetch(source);
        if (got < kVideoBytes || stream_last_error(source)) {
            fmt::print(stderr, "first playback: {} bytes, {}\n", got, stream_last_error(source).value_or(""));
            return 1;
        }
    }
    double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - first_start).count();

    fmt::print("video of {} MiB, blocks of {} KiB, best of {} rounds\n", kVideoBytes >> 20, kBlock >> 10, kRounds);
    report("plain read of the file", kVideoBytes, test::best_seconds(kRounds, [&] { read_file(file, false); }));
    report("plain read of the file with SHA-256 per block", kVideoBytes,
           test::best_seconds(kRounds, [&] { read_file(file, true); }));
    report("first playback: fetch, verify and store each block", kVideoBytes, first);
    // A new server each round, so that its memory holds no block.
    report("served from the block folder (read, SHA-256)", kVideoBytes, test::best_seconds(kRounds, [&] {
               VideoSource source = open();
               if (fetch(source) < kVideoBytes) std::exit(1);
           }));
    // Sixteen blocks, all in the memory cache, asked for again and again.
    VideoSource warm = open();
    const std::string sixteen = fmt::format("bytes=0-{}", 16 * kBlock - 1);
    fetch(warm, sixteen);
    report("served from the memory cache (16 blocks again)", kVideoBytes, test::best_seconds(kRounds, [&] {
               for (std::uint64_t sent = 0; sent < kVideoBytes; sent += 16 * kBlock)
                   if (fetch(warm, sixteen) < 16 * kBlock) std::exit(1);
           }));
    return 0;
}
