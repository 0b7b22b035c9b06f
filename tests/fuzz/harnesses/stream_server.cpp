// The loopback stream server's request head: whatever the client sends, the
// answer is a well-formed reply, and the bytes it serves are the video's own,
// in the range the reply announces.
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <thread>

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "fuzz/harness.hpp"
#include "media_stream/stream_index.hpp"
#include "media_stream/stream_server.hpp"
#include "support/temp_dir.hpp"
#include "support/video_repo.hpp"

namespace zode::fuzz {
namespace {

namespace fs = std::filesystem;

// A video of two blocks and a bit, its signed repository and its server.
struct StreamWorld {
    std::unique_ptr<test::TempDir> dir = std::make_unique<test::TempDir>();
    Bytes video = test::mp4_like(kStreamBlockSize + 1'000, 3);
    std::unique_ptr<VideoStreamServer> server;

    StreamWorld() {
        test::VideoRepoBuilder builder(dir->path() / "world");
        builder.add_video("videos/clip.mp4", video);
        builder.publish();
        SignedRepository repository = builder.open_local(dir->path() / "cache");
        Index index = parse_index(test::stream_index("videos/clip.mp4", video).dump()).value();
        fs::create_directories(dir->path() / "blocks");
        server = std::make_unique<VideoStreamServer>(std::move(index), std::move(repository), dir->path() / "blocks",
                                                     "/token/video.mp4", "127.0.0.1:4000");
    }
};

StreamWorld& stream_world() {
    static StreamWorld made;
    return made;
}

std::string header(std::string_view head, std::string_view name) {
    auto at = head.find("\r\n" + std::string(name) + ": ");
    if (at == std::string_view::npos) return {};
    at += name.size() + 4;
    return std::string(head.substr(at, head.find("\r\n", at) - at));
}

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A head the server must answer, whatever follows it: its blank line within
// the first 8 KiB, UTF-8, a colon on every header line, Host and Range at
// most once each.
bool well_formed_head(std::string_view input) {
    const auto end = input.find("\r\n\r\n");
    if (end == std::string_view::npos || end + 4 > 8'192) return false;
    const std::string_view head = input.substr(0, end + 2);
    if (utf8_fault(head)) return false;
    int hosts = 0, ranges = 0;
    for (std::size_t at = head.find("\r\n") + 2; at < head.size();) {
        const std::size_t line_end = head.find("\r\n", at);
        const std::string_view line = head.substr(at, line_end - at);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return false;
        const std::string name = ascii_lower(line.substr(0, colon));
        hosts += name == "host";
        ranges += name == "range";
        at = line_end + 2;
    }
    return hosts <= 1 && ranges <= 1;
}

// The client's side: the request, then everything the server answers.
std::string exchange(VideoStreamServer& server, std::string_view request) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) broken("no socket pair");
    std::string reply;
    std::thread reader([&reply, fd = fds[0], request] {
        std::size_t sent = 0;
        while (sent < request.size()) {
            ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        char buffer[65'536];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
    });
    server.active.fetch_add(1);
    serve_stream_connection(server, platform::Accepted{platform::Socket(fds[1]), true, std::chrono::steady_clock::now()});
    reader.join();
    return reply;
}

}  // namespace
}  // namespace zode::fuzz

ZODE_FUZZ_TARGET(stream_server) {
    using namespace zode;
    using namespace zode::fuzz;
    StreamWorld& w = stream_world();
    const std::string reply = exchange(*w.server, input.substr(0, 16'384));
    if (reply.empty()) {  // closed without an answer
        check(!well_formed_head(input.substr(0, 16'384)), "a well-formed head got no reply");
        return false;
    }
    check(reply.starts_with("HTTP/1.1 "), "not a reply: {}", reply.substr(0, 40));
    const auto head_end = reply.find("\r\n\r\n");
    check(head_end != std::string::npos, "a reply without the end of its head");
    const std::string_view head = std::string_view(reply).substr(0, head_end + 2);
    const std::string_view body = std::string_view(reply).substr(head_end + 4);
    const std::string status = reply.substr(9, 3);
    check(status == "200" || status == "206" || status == "404" || status == "416", "status {}", status);
    if (status == "404" || status == "416") {
        check(body.empty() && header(head, "Content-Length") == "0", "a refusal with a body");
        return true;
    }
    auto length = number(header(head, "Content-Length"));
    check(length.has_value(), "no Content-Length");
    std::uint64_t start = 0;
    if (status == "206") {
        // "bytes a-b/total"
        const std::string range = header(head, "Content-Range");
        auto dash = range.find('-'), slash = range.find('/');
        check(range.starts_with("bytes ") && dash != std::string::npos && slash != std::string::npos,
              "Content-Range {}", range);
        auto first = number(std::string_view(range).substr(6, dash - 6));
        auto last = number(std::string_view(range).substr(dash + 1, slash - dash - 1));
        auto total = number(std::string_view(range).substr(slash + 1));
        check(first && last && total && *first <= *last && *last < w.video.size() && *total == w.video.size() &&
                  *last - *first + 1 == *length,
              "Content-Range {} for {} bytes", range, *length);
        start = *first;
    } else {
        check(*length == w.video.size(), "200 with {} of {} bytes", *length, w.video.size());
    }
    // A HEAD request gets the head alone.
    check(body.empty() || body == std::string_view(w.video).substr(start, *length),
          "served {} bytes that are not the video's from {}", body.size(), start);
    return true;
}
