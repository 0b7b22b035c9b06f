#include "media_stream/stream_server.hpp"

#include <charconv>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"
#include "platform/thread.hpp"
#include "repository/downloads.hpp"

namespace zode {

namespace {

using namespace std::chrono_literals;

constexpr auto kAcceptWait = 10ms;
// The whole head must arrive within this time of the accept: a time limit per
// byte would let a client that sends one byte every few seconds hold one of
// the four connections for hours.
constexpr auto kHeadTimeLimit = 3s;
constexpr auto kReceiveTimeout = 3s;
constexpr auto kSendTimeout = 5s;
constexpr std::size_t kMaxHead = 8'192;
const char* const kBlockChanged = "Кэш блока видео изменён";

constexpr std::string_view kBusyReply = "HTTP/1.1 503 Busy\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
constexpr std::string_view kNotFoundReply =
    "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

std::string range_refused_reply(std::uint64_t length) {
    return fmt::format("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */{}\r\nContent-Length: 0\r\n"
                       "Connection: close\r\n\r\n",
                       length);
}

std::string content_head(bool partial, std::uint64_t start, std::uint64_t end, std::uint64_t length) {
    std::string head = fmt::format(
        "HTTP/1.1 {}\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\nCache-Control: no-store\r\n"
        "Connection: close\r\nContent-Length: {}\r\n",
        partial ? "206 Partial Content" : "200 OK", end - start);
    if (partial) head += fmt::format("Content-Range: bytes {}-{}/{}\r\n", start, end - 1, length);
    head += "\r\n";
    return head;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Unsigned 64-bit decimal: an optional "+", then digits only.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

struct ByteRange {
    std::uint64_t start = 0, end = 0;  // [start, end)
};

// One "bytes=" range of a video of `length` (at least 1) bytes.
std::optional<ByteRange> parse_range(std::string_view value, std::uint64_t length) {
    if (!value.starts_with("bytes=")) return std::nullopt;
    value.remove_prefix(6);
    if (value.find(',') != std::string_view::npos) return std::nullopt;
    auto dash = value.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view start_text = value.substr(0, dash), end_text = value.substr(dash + 1);
    if (start_text.empty()) {
        auto suffix = parse_number(end_text);
        if (!suffix || *suffix == 0) return std::nullopt;
        return ByteRange{*suffix <= length ? length - *suffix : 0, length};
    }
    auto start = parse_number(start_text);
    if (!start) return std::nullopt;
    std::uint64_t end = length;
    if (!end_text.empty()) {
        auto last = parse_number(end_text);
        if (!last || *last == UINT64_MAX) return std::nullopt;
        end = std::min(*last + 1, length);
    }
    if (*start >= length || *start >= end) return std::nullopt;
    return ByteRange{*start, end};
}

struct Request {
    std::string_view method, target, version;
    std::optional<std::string_view> host, range;
};

// nullopt for a head that is not UTF-8, a header line without ":", or a
// second Host or Range.
std::optional<Request> parse_head(std::string_view head) {
    if (utf8_fault(head)) return std::nullopt;
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        auto end = head.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(head.substr(start));
            break;
        }
        lines.push_back(head.substr(start, end - start));
        start = end + 2;
    }
    Request request;
    auto words = split_words(lines.front());
    if (words.size() > 0) request.method = words[0];
    if (words.size() > 1) request.target = words[1];
    if (words.size() > 2) request.version = words[2];
    for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) {
        auto colon = lines[i].find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        std::string name = ascii_lower(lines[i].substr(0, colon));
        std::string_view value = trim(lines[i].substr(colon + 1));
        std::optional<std::string_view>* slot = name == "host" ? &request.host : name == "range" ? &request.range : nullptr;
        if (!slot) continue;
        if (*slot) return std::nullopt;
        *slot = value;
    }
    return request;
}

// The head up to and including its empty line; nullopt when the client is
// too slow, sends too much, goes away or the server stops.
std::optional<std::string> read_head(VideoStreamServer& server, const platform::Accepted& connection) {
    const platform::SteadyTime deadline = connection.at + kHeadTimeLimit;
    std::string head;
    char buffer[kMaxHead];
    // The blank line may begin in the 3 bytes held before the latest receive.
    std::size_t from = 0;
    for (;;) {
        auto end = head.find("\r\n\r\n", from);
        if (end != std::string::npos) {
            // Bytes after the head belong to no request of ours: one per connection.
            head.resize(end + 4);
            return head;
        }
        if (head.size() >= kMaxHead) return std::nullopt;
        auto got = platform::receive_some(connection.socket, buffer, kMaxHead - head.size(), deadline, server.stop);
        if (!got) return std::nullopt;
        from = head.size() < 3 ? 0 : head.size() - 3;
        head.append(buffer, *got);
    }
}

std::filesystem::path block_file(const VideoStreamServer& server, std::uint64_t block) {
    return server.block_folder / fmt::format("{:04}.chunk", block);
}

// What the block folder holds for a block: nothing, the block's bytes, or a
// regular file that cannot be them (another size).
struct BlockFile {
    enum class Kind { Missing, Read, WrongSize } kind = Kind::Missing;
    Bytes bytes;
};

Result<BlockFile> read_block_file(const std::filesystem::path& path, std::uint64_t block_len) {
    auto file = platform::open_read(path, {.follow_links = false, .require_regular = true});
    if (!file) {
        switch (file.error().problem) {
            case platform::OpenProblem::NotFound: return BlockFile{};
            case platform::OpenProblem::Link:
            case platform::OpenProblem::NotRegular:
            case platform::OpenProblem::TooLarge: return fail(kBlockChanged);
            case platform::OpenProblem::System: return fail(std::move(file.error().error));
        }
    }
    auto info = ZODE_TRY(platform::file_info(*file));
    if (info.size != block_len) return BlockFile{.kind = BlockFile::Kind::WrongSize};
    auto bytes = platform::read_open_file_bounded(*file, block_len);
    if (!bytes) {
        if (bytes.error().problem == platform::OpenProblem::TooLarge) return BlockFile{.kind = BlockFile::Kind::WrongSize};
        return fail(std::move(bytes.error().error));
    }
    return BlockFile{.kind = BlockFile::Kind::Read, .bytes = std::move(*bytes)};
}

// A verified block takes its final name only after a flush; the random part
// name lets several instances write the same block at once.
Status store_block(const VideoStreamServer& server, std::uint64_t block, BytesView bytes) {
    std::string random = ZODE_TRY(platform::random_bytes(8));
    auto part = server.block_folder / fmt::format("{:04}-{}.part", block, hex_lower(random));
    auto final_path = block_file(server, block);
    Status stored = platform::write_new_file_synced(part, bytes);
    if (stored) {
        stored = platform::rename_replace(part, final_path);
        if (!stored) {
            auto now = platform::entry_info(final_path);
            if (now && now->kind == platform::EntryKind::File) stored = {};
        }
    }
    (void)platform::remove_entry(part);
    return stored;
}

// The block from the repository, checked against the index before it is
// stored or sent.
Result<Bytes> fetch_block(VideoStreamServer& server, std::uint64_t block, std::uint64_t block_start,
                          std::uint64_t block_len) {
    Bytes fetched =
        ZODE_TRY(fetch_video_range(server.repository, server.index.artifact, block_start, block_len, server.stop));
    if (fetched.size() != block_len || hex_lower(sha256_raw(fetched)) != server.index.chunks[block])
        return fail("Хеш блока видео отличается от подписанного индекса");
    ZODE_TRY(store_block(server, block, fetched));
    return fetched;
}

void record_failure(VideoStreamServer& server, const Error& error) {
    if (server.stop.load()) return;
    std::lock_guard lock(server.last_error_mutex);
    server.last_error = error.full_text();
}

}  // namespace

StreamBlock StreamBlockCache::find(std::uint64_t block) const {
    auto it = blocks_.find(block);
    return it == blocks_.end() ? nullptr : it->second;
}

void StreamBlockCache::insert(std::uint64_t block, StreamBlock bytes) {
    if (blocks_.size() >= kCapacity && !blocks_.contains(block)) blocks_.erase(blocks_.begin());
    blocks_[block] = std::move(bytes);
}

VideoStreamServer::VideoStreamServer(Index index_, SignedRepository repository_, std::filesystem::path block_folder_,
                                     std::string path_, std::string host_)
    : index(std::move(index_)),
      repository(std::move(repository_)),
      block_folder(std::move(block_folder_)),
      path(std::move(path_)),
      host(std::move(host_)),
      block_locks(index.chunks.size()) {}

Result<StreamBlock> get_block(VideoStreamServer& server, std::uint64_t block) {
    std::lock_guard block_lock(server.block_locks.at(block));
    {
        std::lock_guard cache_lock(server.block_cache_mutex);
        if (auto hit = server.block_cache.find(block)) return hit;
    }
    const std::uint64_t block_start = block * kStreamBlockSize;
    const std::uint64_t block_len = std::min(server.index.length - block_start, kStreamBlockSize);
    const std::string& expected = server.index.chunks[block];

    const std::filesystem::path path = block_file(server, block);
    BlockFile stored = ZODE_TRY(read_block_file(path, block_len));
    const bool right = stored.kind == BlockFile::Kind::Read && stored.bytes.size() == block_len &&
                       hex_lower(sha256_raw(stored.bytes)) == expected;
    Bytes bytes = right ? std::move(stored.bytes) : Bytes();
    if (!right && stored.kind == BlockFile::Kind::Missing) {
        bytes = ZODE_TRY(fetch_block(server, block, block_start, block_len));
    } else if (!right) {
        // A block file cut short or damaged would break this point of the
        // video for good: it goes, and the block is fetched once more.
        if (auto removed = platform::remove_entry(path); !removed) return fail(kBlockChanged, std::move(removed).error());
        auto fetched = fetch_block(server, block, block_start, block_len);
        if (!fetched) return fail(fmt::format("{}. Загрузить блок заново не удалось", kBlockChanged), std::move(fetched).error());
        bytes = std::move(*fetched);
    }

    auto shared = std::make_shared<const Bytes>(std::move(bytes));
    std::lock_guard cache_lock(server.block_cache_mutex);
    server.block_cache.insert(block, shared);
    return shared;
}

void serve_stream_connection(VideoStreamServer& server, platform::Accepted connection) {
    struct Leave {
        VideoStreamServer& server;
        platform::Socket& socket;
        ~Leave() {
            platform::finish(socket);
            server.active.fetch_sub(1);
        }
    } leave{server, connection.socket};

    if (!platform::set_timeouts(connection.socket, kReceiveTimeout, kSendTimeout)) return;
    auto head = read_head(server, connection);
    if (!head) return;
    auto request = parse_head(*head);
    if (!request) return;

    const platform::Socket& socket = connection.socket;
    const bool head_only = request->method == "HEAD";
    if ((request->method != "GET" && !head_only) || request->target != server.path ||
        (request->version != "HTTP/1.0" && request->version != "HTTP/1.1") || request->host != server.host) {
        (void)platform::send_all(socket, kNotFoundReply);
        return;
    }
    const std::uint64_t length = server.index.length;
    ByteRange range{0, length};
    if (request->range) {
        auto parsed = parse_range(*request->range, length);
        if (!parsed) {
            (void)platform::send_all(socket, range_refused_reply(length));
            return;
        }
        range = *parsed;
    }
    if (!platform::send_all(socket, content_head(request->range.has_value(), range.start, range.end, length))) return;
    if (head_only) return;

    for (std::uint64_t pos = range.start; pos < range.end;) {
        if (server.stop.load()) return;
        auto block = get_block(server, pos / kStreamBlockSize);
        if (!block) {
            record_failure(server, block.error());
            return;
        }
        const std::uint64_t offset = pos % kStreamBlockSize;
        const std::uint64_t count = std::min<std::uint64_t>((*block)->size() - offset, range.end - pos);
        if (!platform::send_all(socket, BytesView(**block).substr(offset, count))) return;
        pos += count;
    }
}

void run_stream_server(const std::shared_ptr<VideoStreamServer>& server, platform::Listener listener) {
    while (!server->stop.load()) {
        auto accepted = platform::accept_connection(listener, kAcceptWait);
        if (!accepted) break;
        if (!*accepted) continue;
        platform::Accepted connection = std::move(**accepted);
        if (!connection.peer_is_loopback) continue;  // closed without a reply
        if (server->active.fetch_add(1) >= kMaxStreamConnections) {
            server->active.fetch_sub(1);
            (void)platform::send_all(connection.socket, kBusyReply);
            platform::finish(connection.socket);
            continue;
        }
        // A thread that cannot start takes the connection with it: it is closed.
        auto started = platform::start_detached_thread(
            "verified-conn", [server, connection = std::make_shared<platform::Accepted>(std::move(connection))] {
                serve_stream_connection(*server, std::move(*connection));
            });
        if (!started) server->active.fetch_sub(1);
    }
    listener.socket.close();
}

}  // namespace zode
