#pragma once

// The loopback stream server of one video: a minimal HTTP/1.0-1.1 server on
// 127.0.0.1 with one resource, "/{token}/video.mp4", served with byte ranges.
// Every answer is built from 256 KiB blocks, and every block is checked
// against the signed index before a byte of it is sent: from the memory cache,
// from a verified block file, or fetched from the repository and stored.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/hash.hpp"
#include "media_stream/stream_index.hpp"
#include "platform/socket.hpp"
#include "repository/signed_repository.hpp"

namespace zode {

// Connections served at once; a further one gets "503 Busy".
inline constexpr int kMaxStreamConnections = 4;

// A verified block, shared so that one being sent stays valid after it
// leaves the cache.
using StreamBlock = std::shared_ptr<const Bytes>;

// Verified blocks in memory, by block index. When full, an insert first
// drops the lowest block index; a hit changes nothing.
class StreamBlockCache {
public:
    static constexpr std::size_t kCapacity = 16;

    [[nodiscard]] StreamBlock find(std::uint64_t block) const;
    void insert(std::uint64_t block, StreamBlock bytes);
    [[nodiscard]] const std::map<std::uint64_t, StreamBlock>& blocks() const { return blocks_; }

private:
    std::map<std::uint64_t, StreamBlock> blocks_;
};

// The state of one video's server, shared by its VideoSource, the accept
// thread and the connection threads. Lock order: a block's lock, then the
// cache's; the last error's lock is taken alone.
struct VideoStreamServer {
    VideoStreamServer(Index index, SignedRepository repository, std::filesystem::path block_folder,
                      std::string path, std::string host);

    const Index index;
    const SignedRepository repository;           // fetches the missing blocks
    const std::filesystem::path block_folder;    // <data>/video/stream/<sha256>
    const std::string path;                      // "/{token}/video.mp4", the only resource
    const std::string host;                      // "127.0.0.1:PORT", the only Host accepted
    std::vector<std::mutex> block_locks;         // one per block: a block is fetched once at a time
    std::mutex last_error_mutex;
    std::optional<std::string> last_error;       // full text of the newest failed block
    std::mutex block_cache_mutex;
    StreamBlockCache block_cache;
    std::atomic<int> active{0};                  // connections being served
    std::atomic<bool> stop{false};               // set once, when the player stops
};

// The accept thread's body: serves connections until `stop` is seen (within
// 10 ms) or accepting fails, then closes the listener.
void run_stream_server(const std::shared_ptr<VideoStreamServer>& server, platform::Listener listener);

// One connection's body: reads one request head (all of it within 3 s of the
// accept), answers it and closes the connection; `active` was raised for it
// and is lowered here.
void serve_stream_connection(VideoStreamServer& server, platform::Accepted connection);

// Block `block` verified against the index: from memory, from its block file,
// or fetched from the repository and stored as its block file first. A block
// file of the wrong size or bytes is deleted and the block fetched once more.
Result<StreamBlock> get_block(VideoStreamServer& server, std::uint64_t block);

}  // namespace zode
