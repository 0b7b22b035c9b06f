#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "media_stream/stream_server.hpp"
#include "media_stream/video_source.hpp"
#include "platform/socket.hpp"
#include "support/https_server.hpp"
#include "support/links.hpp"
#include "support/power_cut_sweep.hpp"
#include "support/raw_client.hpp"
#include "support/temp_dir.hpp"
#include "support/video_repo.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::RawClient;

constexpr std::uint64_t kBlock = 262'144;
const std::string kSmall = "videos/small.mp4";  // 300 bytes, one block
const std::string kLarge = "videos/large.mp4";  // four blocks and 1,000 bytes
const Bytes kSmallBytes = test::mp4_like(300, 1);
const Bytes kLargeBytes = test::mp4_like(4 * kBlock + 1'000, 2);

// Waits (far longer than it should take) for `done`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

VideoStreamServer& server_of(const VideoSource& source) {
    return *std::get<VideoSource::Stream>(source.where).server;
}

std::uint16_t port_of(const VideoSource& source) { return test::port_of(server_of(source).host); }

// A request head with the server's path and Host unless told otherwise.
struct Head {
    std::string method = "GET";
    std::optional<std::string> target;  // the server's path
    std::string version = "HTTP/1.1";
    std::optional<std::string> host;  // the server's host
    std::vector<std::string> lines;   // further header lines
    std::string text(const VideoStreamServer& server) const {
        std::string head = fmt::format("{} {} {}\r\n", method, target.value_or(server.path), version);
        head += "Host: " + host.value_or(server.host) + "\r\n";
        for (const auto& line : lines) head += line + "\r\n";
        return head + "\r\n";
    }
};

std::string ask(const VideoSource& source, const std::string& request) {
    return test::http_exchange(port_of(source), request);
}

std::string content_head(std::string_view status, std::uint64_t length, std::string_view content_range = {}) {
    std::string head = fmt::format(
        "HTTP/1.1 {}\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\nCache-Control: no-store\r\n"
        "Connection: close\r\nContent-Length: {}\r\n",
        status, length);
    if (!content_range.empty()) head += fmt::format("Content-Range: bytes {}\r\n", content_range);
    return head + "\r\n";
}

const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
const std::string kRefused300 =
    "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */300\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const std::string kBusy = "HTTP/1.1 503 Busy\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

class StreamServer : public testing::Test {
protected:
    StreamServer() {
        videos.add_video(kSmall, kSmallBytes);
        videos.add_video(kLarge, kLargeBytes);
        videos.publish();
        repository = videos.open_local(tmp / "tuf");
    }

    VideoSource open(const std::string& artifact) {
        auto source = open_video_stream(repository, tmp / "data", artifact);
        if (!source) throw std::runtime_error(source.error().full_text());
        return std::move(*source);
    }

    fs::path block_folder(const Bytes& video) const {
        return tmp / "data" / "video" / "stream" / hex_lower(sha256_raw(video));
    }

    test::TempDir tmp;
    test::VideoRepoBuilder videos{tmp.path()};
    SignedRepository repository;
};

TEST_F(StreamServer, AnswersEveryRangeOfOneResource) {
    VideoSource source = open(kSmall);
    const VideoStreamServer& server = server_of(source);
    EXPECT_EQ(player_source_url(source).value(), "http://" + server.host + server.path);
    EXPECT_TRUE(server.host.starts_with("127.0.0.1:"));
    EXPECT_EQ(server.path.size(), 1 + 48 + 10);

    struct Case {
        std::string why;
        std::vector<std::string> lines;
        std::string reply;  // the head, then the body
    };
    auto partial = [](std::uint64_t start, std::uint64_t end) {
        return content_head("206 Partial Content", end - start, fmt::format("{}-{}/300", start, end - 1)) +
               kSmallBytes.substr(start, end - start);
    };
    const std::vector<Case> cases = {
        {"no Range: the whole video", {}, content_head("200 OK", 300) + kSmallBytes},
        {"bytes=0- is a range too", {"Range: bytes=0-"}, partial(0, 300)},
        {"a suffix longer than the video gives all of it", {"Range: bytes=-500"}, partial(0, 300)},
        {"the last 100 bytes", {"Range: bytes=-100"}, partial(200, 300)},
        {"an empty suffix", {"Range: bytes=-0"}, kRefused300},
        {"an end before the start", {"Range: bytes=100-50"}, kRefused300},
        {"a start at the length", {"Range: bytes=300-"}, kRefused300},
        {"the last byte", {"Range: bytes=299-"}, partial(299, 300)},
        {"one byte", {"Range: bytes=10-10"}, partial(10, 11)},
        {"an end past the video is cut", {"Range: bytes=0-99999999999"}, partial(0, 300)},
        {"an end of the largest number cannot take one more", {"Range: bytes=0-18446744073709551615"}, kRefused300},
        {"a start past the largest number", {"Range: bytes=18446744073709551616-"}, kRefused300},
        {"numbers may carry a plus", {"Range: bytes=+5-+9"}, partial(5, 10)},
        {"no minus signs", {"Range: bytes=-5-9"}, kRefused300},
        {"two ranges", {"Range: bytes=0-1,5-6"}, kRefused300},
        {"another unit", {"Range: items=0-1"}, kRefused300},
        {"the unit is written in lower case", {"Range: BYTES=0-1"}, kRefused300},
        {"no dash", {"Range: bytes=5"}, kRefused300},
        {"a dash alone", {"Range: bytes=-"}, kRefused300},
        {"a space inside the value", {"Range: bytes= 5-9"}, kRefused300},
        {"an empty value", {"Range:"}, kRefused300},
        {"the header name in any case, the value trimmed", {"rAnGe:   bytes=0-9  "}, partial(0, 10)},
        {"other headers are ignored", {"Connection: Keep-Alive", "icy-metadata: 1", "Range: bytes=1-2"},
         partial(1, 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(ask(source, Head{.lines = c.lines}.text(server)), c.reply) << c.why;
}

TEST_F(StreamServer, AnythingButItsOneResourceIsNotFound) {
    VideoSource source = open(kSmall);
    const VideoStreamServer& server = server_of(source);
    const std::string port = server.host.substr(server.host.find(':') + 1);
    struct Case {
        std::string why;
        Head head;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"the root", {.target = "/"}, kNotFound},
        {"the path with a query", {.target = server.path + "?x=1"}, kNotFound},
        {"another token", {.target = "/" + std::string(48, '0') + "/video.mp4"}, kNotFound},
        {"a method in lower case", {.method = "get"}, kNotFound},
        {"another method", {.method = "POST"}, kNotFound},
        {"HTTP/2.0", {.version = "HTTP/2.0"}, kNotFound},
        {"no version", {.version = ""}, kNotFound},
        {"Host named localhost", {.host = "localhost:" + port}, kNotFound},
        {"Host without the port", {.host = "127.0.0.1"}, kNotFound},
        {"HTTP/1.0 is served", {.version = "HTTP/1.0"}, content_head("200 OK", 300) + kSmallBytes},
        {"HEAD gives the head alone", {.method = "HEAD", .lines = {"Range: bytes=100-"}},
         content_head("206 Partial Content", 200, "100-299/300")},
    };
    for (const Case& c : cases) EXPECT_EQ(ask(source, c.head.text(server)), c.reply) << c.why;
    EXPECT_EQ(ask(source, "GET " + server.path + " HTTP/1.1\r\n\r\n"), kNotFound) << "no Host";
}

TEST_F(StreamServer, MalformedHeadsAreDroppedWithoutAReply) {
    VideoSource source = open(kSmall);
    const VideoStreamServer& server = server_of(source);
    const std::string start = "GET " + server.path + " HTTP/1.1\r\nHost: " + server.host + "\r\n";
    // Pads a head to exactly `size` bytes with one long header.
    auto padded = [&](std::size_t size) {
        std::string head = start + "X-Pad: ";
        head += std::string(size - head.size() - 4, 'p');
        return head + "\r\n\r\n";
    };
    struct Case {
        std::string why;
        std::string request;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"a header line without a colon", start + "Range bytes=0-\r\n\r\n", ""},
        {"Host twice", start + "Host: " + server.host + "\r\n\r\n", ""},
        {"Range twice", start + "Range: bytes=0-\r\nrange: bytes=0-\r\n\r\n", ""},
        {"a head that is not UTF-8", start + "X-Name: \xff\xfe\r\n\r\n", ""},
        {"a head of exactly 8,192 bytes is read", padded(8'192), content_head("200 OK", 300) + kSmallBytes},
        {"one byte more is too much", padded(8'193), ""},
        {"a client that stops before the empty line", start, ""},
    };
    for (const Case& c : cases) {
        RawClient client(port_of(source));
        client.send(c.request);
        // An orderly end of the request: a head still open is then dropped at once.
        client.finish_sending();
        EXPECT_EQ(client.read_to_close(), c.reply) << c.why;
    }
    EXPECT_TRUE(eventually([&] { return server.active == 0; }));
    EXPECT_FALSE(stream_last_error(source).has_value());
}

// The blank line may come in any receive, and bytes after it (a pipelined
// request, a client that writes more at once) come in the same receive as the
// head's end: the head is answered, the rest is never read as a request.
TEST_F(StreamServer, AHeadIsAnsweredWhereverItsReceivesEnd) {
    VideoSource source = open(kSmall);
    const VideoStreamServer& server = server_of(source);
    const std::string head = Head{}.text(server);
    const std::string answer = content_head("200 OK", 300) + kSmallBytes;
    // Nothing, a body, or the start of a second head whose end never comes.
    const std::string second = "GET /elsewhere HTTP/1.1\r\nHost: " + server.host + "\r\n";
    for (const std::string& after : {std::string(), std::string("xyz"), second}) {
        const std::string request = head + after;
        // At 0 the whole request goes in one write; otherwise in two, a moment apart.
        for (std::size_t split = 0; split < request.size(); ++split) {
            RawClient client(port_of(source));
            if (split > 0) {
                client.send(request.substr(0, split));
                std::this_thread::sleep_for(2ms);
            }
            client.send(request.substr(split));
            client.finish_sending();
            EXPECT_EQ(client.read_to_close(5s), answer) << "split at " << split << " of " << request.size()
                                                        << ", then " << after.size() << " bytes more";
        }
    }
    EXPECT_TRUE(eventually([&] { return server.active == 0; }));
}

// A connection whose socket cannot be made blocking is closed alone; the
// server goes on taking the next ones.
TEST_F(StreamServer, AConnectionThatCannotBeMadeReadyEndsAlone) {
    static std::atomic<int> faults{0};
    faults = 1;
    platform::set_accept_fault([]() -> Status {
        if (faults.fetch_sub(1) > 0) return fail("Сбой сокета");
        return {};
    });
    struct Restore {
        ~Restore() { platform::set_accept_fault(nullptr); }
    } restore;
    VideoSource source = open(kSmall);
    const VideoStreamServer& server = server_of(source);
    RawClient refused(port_of(source));
    refused.send(Head{}.text(server));
    EXPECT_EQ(refused.read_to_close(5s), "");
    EXPECT_LE(faults.load(), 0) << "the fault was met";
    EXPECT_EQ(ask(source, Head{}.text(server)), content_head("200 OK", 300) + kSmallBytes);
    EXPECT_TRUE(eventually([&] { return server.active == 0; }));
}

TEST_F(StreamServer, AFifthConnectionIsBusy) {
    VideoSource source = open(kSmall);
    VideoStreamServer& server = server_of(source);
    // Four connections that have not sent their head yet hold every place
    // (for up to three seconds each).
    std::vector<std::unique_ptr<RawClient>> holders;
    for (int i = 0; i < 4; ++i) holders.push_back(std::make_unique<RawClient>(port_of(source)));
    ASSERT_TRUE(eventually([&] { return server.active == 4; }));
    EXPECT_EQ(ask(source, Head{}.text(server)), kBusy);
    EXPECT_EQ(server.active, 4);

    holders.clear();
    EXPECT_TRUE(eventually([&] { return server.active == 0; }));
    EXPECT_EQ(ask(source, Head{}.text(server)), content_head("200 OK", 300) + kSmallBytes);
}

TEST_F(StreamServer, AHeadSentOneByteASecondIsDroppedAfterThreeSeconds) {
    VideoSource source = open(kSmall);
    VideoStreamServer& server = server_of(source);
    const std::string head = Head{}.text(server);
    RawClient client(port_of(source));
    const auto start = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    while (sent < head.size() && client.send(head.substr(sent, 1))) {
        ++sent;
        if (client.closed_by_server(1s)) break;
    }
    // The head would take a minute; the connection ends after about three
    // seconds, whatever the pace of the bytes.
    EXPECT_LT(sent, head.size() / 2);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(eventually([&] { return server.active == 0; }));
}

TEST_F(StreamServer, ARangeOverSeveralBlocksIsExact) {
    VideoSource source = open(kLarge);
    const VideoStreamServer& server = server_of(source);
    // The tail of block 0, blocks 1 and 2 whole, the head of block 3.
    const std::uint64_t start = kBlock - 1'000, end = 3 * kBlock + 1'000;
    std::string reply =
        ask(source, Head{.lines = {fmt::format("Range: bytes={}-{}", start, end - 1)}}.text(server));
    EXPECT_EQ(reply, content_head("206 Partial Content", end - start,
                                  fmt::format("{}-{}/{}", start, end - 1, kLargeBytes.size())) +
                         kLargeBytes.substr(start, end - start));
    for (const char* name : {"0000.chunk", "0001.chunk", "0002.chunk", "0003.chunk"})
        EXPECT_EQ(test::read_file(block_folder(kLargeBytes) / name),
                  kLargeBytes.substr(std::stoul(name) * kBlock, kBlock)) << name;
    EXPECT_FALSE(fs::exists(block_folder(kLargeBytes) / "0004.chunk"));

    // The last block is the short one.
    reply = ask(source, Head{.lines = {"Range: bytes=-10"}}.text(server));
    EXPECT_TRUE(reply.ends_with(kLargeBytes.substr(kLargeBytes.size() - 10))) << reply.substr(0, 300);
    EXPECT_EQ(fs::file_size(block_folder(kLargeBytes) / "0004.chunk"), 1'000u);
}

void change_byte(const fs::path& file_path, std::uint64_t at = 100) {
    std::fstream file(file_path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    file.put('\x7f');
}

// A block file of the wrong size or bytes is deleted and the block fetched
// once more: the request gets the right bytes and the file is right again.
TEST_F(StreamServer, ADamagedBlockFileIsFetchedOnceMore) {
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> cases = {
        {"one byte changed", [](const fs::path& chunk) { change_byte(chunk); }},
        {"one byte short", [](const fs::path& chunk) { fs::resize_file(chunk, kBlock - 1); }},
        {"one byte long", [](const fs::path& chunk) { fs::resize_file(chunk, kBlock + 1); }},
    };
    const fs::path chunk = block_folder(kLargeBytes) / "0001.chunk";
    const std::string range = fmt::format("Range: bytes={}-{}", kBlock, kBlock + 9);
    for (const auto& [why, damage] : cases) {
        SCOPED_TRACE(why);
        {
            VideoSource source = open(kLarge);
            ASSERT_EQ(ask(source, Head{.lines = {range}}.text(server_of(source))).substr(9, 3), "206");
        }
        damage(chunk);
        // A new server: its memory holds no block yet.
        VideoSource source = open(kLarge);
        std::string reply = ask(source, Head{.lines = {range}}.text(server_of(source)));
        EXPECT_TRUE(reply.ends_with(kLargeBytes.substr(kBlock, 10)));
        EXPECT_FALSE(stream_last_error(source).has_value());
        EXPECT_EQ(test::read_file(chunk), kLargeBytes.substr(kBlock, kBlock));
        fs::remove(chunk);
    }
}

// Every other failure of a block is the player's to show: it ends the
// connection before an unverified byte is sent; what is not a block file of
// ours is left as it was.
TEST_F(StreamServer, ABadBlockIsRecordedAndNeverSent) {
    const std::string changed = "Кэш блока видео изменён";
    struct Case {
        std::string why;
        std::function<void(const fs::path& chunk)> damage;
        std::string error;
        bool left = true;
    };
    const std::vector<Case> cases = {
        {"a link to a right copy",
         [](const fs::path& chunk) {
             fs::rename(chunk, chunk.parent_path().parent_path() / "right-copy");
             test::make_file_link(chunk.parent_path().parent_path() / "right-copy", chunk);
         },
         changed},
        {"a folder in its place",
         [](const fs::path& chunk) {
             fs::remove(chunk);
             fs::create_directory(chunk);
         },
         changed},
        // The repository's own copy went bad too: the second failure is shown.
        {"one byte changed, the repository's copy damaged",
         [this](const fs::path& chunk) {
             change_byte(chunk);
             for (const auto& entry : fs::recursive_directory_iterator(tmp / "repo" / "targets"))
                 if (entry.path().filename().string().ends_with("large.mp4")) change_byte(entry.path(), kBlock + 100);
         },
         changed + ". Загрузить блок заново не удалось: Хеш блока видео отличается от подписанного индекса", false},
    };
    const fs::path chunk = block_folder(kLargeBytes) / "0001.chunk";
    const std::string range = fmt::format("Range: bytes={}-{}", kBlock, kBlock + 9);
    for (const Case& c : cases) {
        {
            VideoSource source = open(kLarge);
            ASSERT_EQ(ask(source, Head{.lines = {range}}.text(server_of(source))).substr(9, 3), "206") << c.why;
        }
        c.damage(chunk);
        const auto before = fs::symlink_status(chunk).type();
        // A new server: its memory holds no block yet.
        VideoSource source = open(kLarge);
        std::string reply = ask(source, Head{.lines = {range}}.text(server_of(source)));
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 206")) << c.why;
        EXPECT_TRUE(reply.ends_with("\r\n\r\n")) << c.why << ": no body byte is sent";
        EXPECT_EQ(stream_last_error(source), c.error) << c.why;
        if (c.left)
            EXPECT_EQ(fs::symlink_status(chunk).type(), before) << c.why << ": left as it was";
        else
            EXPECT_FALSE(fs::exists(fs::symlink_status(chunk))) << c.why << ": no unverified block file stays";
        fs::remove_all(chunk);
        fs::remove_all(chunk.parent_path().parent_path() / "right-copy");
    }
}

TEST_F(StreamServer, AFetchedBlockUnlikeTheIndexLeavesNoBlockFile) {
    // An index signed with a wrong (well-formed) hash for block 1.
    const std::string artifact = "videos/wrong.mp4";
    nlohmann::ordered_json index = test::stream_index(artifact, kLargeBytes);
    index["chunks"][1] = std::string(64, 'a');
    videos.add_video(artifact, kLargeBytes, index.dump());
    videos.publish();
    repository = videos.open_local(tmp / "tuf");

    VideoSource source = open(artifact);
    std::string reply = ask(source, Head{}.text(server_of(source)));
    // Block 0 went out; the connection ended where block 1 begins.
    EXPECT_EQ(reply, content_head("200 OK", kLargeBytes.size()) + kLargeBytes.substr(0, kBlock));
    EXPECT_EQ(stream_last_error(source), "Хеш блока видео отличается от подписанного индекса");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(block_folder(kLargeBytes)))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"0000.chunk"});
}

// Storing blocks under every crash the disk recorder can show: a block file
// that has its name holds the verified block whole (a short one would be
// played before it is found out), and the next server gives every block.
TEST_F(StreamServer, EveryCrashWhileStoringBlocksLeavesOnlyWholeBlocks) {
    const std::uint64_t blocks = (kLargeBytes.size() + kBlock - 1) / kBlock;
    auto block_bytes = [&](std::uint64_t block) { return kLargeBytes.substr(block * kBlock, kBlock); };
    fs::create_directories(tmp / "data");
    test::sweep_power_cuts(
        "block store", tmp / "data",
        [&] {
            VideoSource source = open(kLarge);
            for (std::uint64_t block : {std::uint64_t{1}, blocks - 1})
                if (!get_block(server_of(source), block)) return false;
            return true;
        },
        [&](const test::PowerCut&) {
            if (fs::exists(block_folder(kLargeBytes)))
                for (const auto& entry : fs::directory_iterator(block_folder(kLargeBytes))) {
                    const std::string name = entry.path().filename().string();
                    if (!name.ends_with(".chunk")) continue;
                    EXPECT_EQ(test::read_file(entry.path()), block_bytes(std::stoull(name))) << name;
                }
            VideoSource source = open(kLarge);
            for (std::uint64_t block = 0; block < blocks; ++block) {
                auto got = get_block(server_of(source), block);
                ASSERT_TRUE(got) << got.error().full_text();
                EXPECT_EQ(**got, block_bytes(block)) << "block " << block;
            }
        });
}

TEST(StreamBlockCache, HoldsSixteenBlocksAndDropsTheLowestIndex) {
    StreamBlockCache cache;
    auto block = [](std::uint64_t n) { return std::make_shared<const Bytes>(std::to_string(n)); };
    for (std::uint64_t n = 10; n < 26; ++n) cache.insert(n, block(n));
    ASSERT_EQ(cache.blocks().size(), 16u);
    StreamBlock kept = cache.find(10);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, "10");

    // A hit changes nothing: 10 is still the first to go.
    cache.insert(30, block(30));
    EXPECT_FALSE(cache.find(10));
    EXPECT_EQ(*kept, "10") << "a block being sent outlives its place in the cache";
    // A lower index than all held still pushes out the lowest held one.
    cache.insert(5, block(5));
    EXPECT_TRUE(cache.find(5));
    EXPECT_FALSE(cache.find(11));
    EXPECT_EQ(cache.blocks().size(), 16u);
    // Replacing a held block takes no other's place.
    cache.insert(30, block(31));
    EXPECT_EQ(*cache.find(30), "31");
    EXPECT_TRUE(cache.find(12));
}

// Over HTTPS, where every block fetch shows in the server's log.
class RemoteStream : public StreamServer {
protected:
    RemoteStream() { repository = videos.open_https(https, tmp / "tuf-https"); }

    std::size_t block_fetches() const {
        std::size_t n = 0;
        for (const auto& request : https.requests()) n += request.path == videos.https_target_path(kLarge);
        return n;
    }

    test::HttpsServer https;
};

TEST_F(RemoteStream, EachBlockIsFetchedOnce) {
    const std::string whole = content_head("200 OK", kLargeBytes.size()) + kLargeBytes;
    {
        VideoSource source = open(kLarge);
        EXPECT_EQ(ask(source, Head{}.text(server_of(source))), whole);
        EXPECT_EQ(block_fetches(), 5u);
        // Seeking back costs nothing: the blocks are in memory.
        fs::remove_all(block_folder(kLargeBytes));
        EXPECT_EQ(ask(source, Head{.lines = {"Range: bytes=100-"}}.text(server_of(source))).substr(0, 12),
                  "HTTP/1.1 206");
        EXPECT_EQ(block_fetches(), 5u);
        EXPECT_FALSE(stream_last_error(source).has_value());
    }
    {
        // Another playback of the same video: another port and token, the same
        // block folder, and the blocks are read from it.
        VideoSource first = open(kLarge);
        EXPECT_EQ(ask(first, Head{}.text(server_of(first))), whole);
        EXPECT_EQ(block_fetches(), 10u);
        VideoSource second = open(kLarge);
        EXPECT_NE(server_of(first).path, server_of(second).path);
        EXPECT_NE(server_of(first).host, server_of(second).host);
        EXPECT_EQ(server_of(first).block_folder, server_of(second).block_folder);
        EXPECT_EQ(ask(second, Head{}.text(server_of(second))), whole);
        EXPECT_EQ(block_fetches(), 10u);
    }
}

TEST_F(RemoteStream, StopEndsTheServerAndCancelsABlockFetch) {
    // The block's body pauses after its first bytes, long enough for the
    // player to stop meanwhile.
    https.script(videos.https_target_path(kLarge),
                 {.status = 206,
                  .body = kLargeBytes.substr(0, kBlock),
                  .headers = {{"Content-Range", fmt::format("bytes 0-{}/{}", kBlock - 1, kLargeBytes.size())}},
                  .delay_in_body = 1'000ms,
                  .body_split = 100});
    VideoSource source = open(kLarge);
    VideoStreamServer& server = server_of(source);
    RawClient client(port_of(source));
    client.send(Head{}.text(server));
    ASSERT_TRUE(eventually([&] { return block_fetches() == 1; }));
    stop_video_stream(source);

    EXPECT_EQ(client.read_to_close(), content_head("200 OK", kLargeBytes.size()));
    EXPECT_TRUE(eventually([&] { return server.active == 0; }));
    EXPECT_FALSE(stream_last_error(source).has_value()) << "a cancelled block is no error to show";
    EXPECT_TRUE(fs::is_empty(block_folder(kLargeBytes)));
    // The accept loop has ended and closed its listener.
    EXPECT_TRUE(eventually([&] {
        try {
            RawClient late(port_of(source));
            return false;
        } catch (const std::runtime_error&) {
            return true;
        }
    }));
}

TEST_F(StreamServer, TheLastSourceToGoStopsTheServer) {
    std::uint16_t port;
    {
        VideoSource source = open(kSmall);
        VideoSource copy = source;
        port = port_of(source);
        source = VideoSource{};
        EXPECT_EQ(ask(copy, Head{}.text(server_of(copy))).substr(0, 15), "HTTP/1.1 200 OK");
    }
    // Never played, never stopped: the listener still closes.
    EXPECT_TRUE(eventually([&] {
        try {
            RawClient late(port);
            return false;
        } catch (const std::runtime_error&) {
            return true;
        }
    }));
}

}  // namespace
}  // namespace zode
