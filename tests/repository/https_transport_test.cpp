#include <gtest/gtest.h>

#include <atomic>

#include "repository/transport.hpp"
#include "support/https_server.hpp"
#include "support/manual_clock.hpp"
#include "tuf_fixture.hpp"

namespace zode {
namespace {

using test::HttpsServer;
using test::ManualClock;
using test::ScriptedReply;

struct HttpsFixture {
    HttpsServer server;
    std::shared_ptr<HttpClient> client;
    std::string base;
    std::unique_ptr<RepositoryTransport> transport;

    explicit HttpsFixture(HttpClientSettings settings = {}) {
        settings.ca_pem = server.ca_pem();
        client = HttpClient::create(settings).value();
        base = server.origin() + "/tuf/";
        transport = std::make_unique<RepositoryTransport>(parse_url(base).value(), client, false);
    }

    FetchResult<Bytes> fetch(const std::string& path, FetchOptions options = {}) {
        auto stream = transport->fetch_url(base + path, options);
        if (!stream) return std::unexpected(std::move(stream).error());
        Bytes out;
        while (true) {
            auto chunk = (*stream)->next_chunk();
            if (!chunk) return std::unexpected(std::move(chunk).error());
            if (!*chunk) return out;
            out += **chunk;
        }
    }
};

std::string text(const FetchResult<Bytes>& r) { return r ? "success" : r.error().to_error().full_text(); }

TEST(HttpsTransport, FetchesWithTheUserAgentAndNoEncodingAsked) {
    HttpsFixture f;
    f.server.script("/tuf/metadata/timestamp.json", {.body = "{\"a\":1}"});
    auto body = f.fetch("metadata/timestamp.json");
    ASSERT_TRUE(body) << text(body);
    EXPECT_EQ(*body, "{\"a\":1}");
    auto log = f.server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/tuf/metadata/timestamp.json");
    EXPECT_EQ(log[0].headers.at("user-agent"), "TRV-Zode/0.1.24");
    EXPECT_FALSE(log[0].headers.contains("accept-encoding"));
    // The connection is kept for the next request.
    ASSERT_TRUE(f.fetch("metadata/timestamp.json"));
    EXPECT_EQ(f.server.connections(), 1);
}

TEST(HttpsTransport, ReportsStatusesInTheirKinds) {
    HttpsFixture f;
    struct Case {
        int status;
        FetchErrorKind kind;
        const char* cause;
    };
    const Case cases[] = {
        {404, FetchErrorKind::NotFound, nullptr},
        {410, FetchErrorKind::Other, "Сервер вернул HTTP 410 Gone"},
        {500, FetchErrorKind::Other, "Сервер вернул HTTP 500 Internal Server Error"},
        {301, FetchErrorKind::Other, "Сервер вернул HTTP 301 Moved Permanently"},
        {599, FetchErrorKind::Other, "Сервер вернул HTTP 599 <unknown status code>"},
    };
    for (const auto& c : cases) {
        ScriptedReply reply{.status = c.status, .body = "x"};
        reply.headers = {{"Location", f.server.origin() + "/tuf/metadata/elsewhere.json"}};
        f.server.script("/tuf/metadata/1.root.json", reply);
        auto result = f.fetch("metadata/1.root.json");
        ASSERT_FALSE(result) << c.status;
        EXPECT_EQ(result.error().kind, c.kind) << c.status;
        EXPECT_EQ(result.error().url, f.base + "metadata/1.root.json");
        if (c.cause) {
            EXPECT_EQ(result.error().to_error().full_text(), "Не удалось получить " + f.base + "metadata/1.root.json: " + c.cause);
        } else {
            EXPECT_EQ(result.error().to_error().full_text(), "Файл не найден: " + f.base + "metadata/1.root.json");
        }
    }
    for (const auto& r : f.server.requests()) EXPECT_EQ(r.path, "/tuf/metadata/1.root.json") << "no redirect followed";
    // Their bodies were read off, so the one connection served them all.
    EXPECT_EQ(f.server.connections(), 1);
}

// The repository meets a 404 at every load (the next root version). Its body
// may come a moment after its head; it is still read off, and the next request
// goes over the same connection.
TEST(HttpsTransport, AnErrorBodyThatComesLaterIsReadOffForTheNextRequest) {
    using namespace std::chrono_literals;
    HttpsFixture f;
    f.server.script("/tuf/metadata/2.root.json",
                    {.status = 404, .body = "not found", .delay_in_body = 20ms, .body_split = 3});
    f.server.script("/tuf/metadata/timestamp.json", {.body = "{}"});
    auto missing = f.fetch("metadata/2.root.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, FetchErrorKind::NotFound);
    ASSERT_TRUE(f.fetch("metadata/timestamp.json"));
    EXPECT_EQ(f.server.connections(), 1);
}

TEST(HttpsTransport, HoldsTheSizeLimitOnTheAnnouncedLengthAndWhileStreaming) {
    HttpsFixture f;
    const Bytes limit_body(kMetadataResponseLimit, 'm');
    using Framing = ScriptedReply::Framing;

    f.server.script("/tuf/metadata/a.json", {.body = "x", .announced_length = kMetadataResponseLimit + 1});
    auto announced = f.transport->fetch_url(f.base + "metadata/a.json");
    ASSERT_FALSE(announced) << "refused before any byte is read";
    EXPECT_EQ(announced.error().to_error().full_text(),
              "Не удалось получить " + f.base + "metadata/a.json: Ответ сервера больше 4194304 байт");

    f.server.script("/tuf/metadata/b.json", {.body = limit_body + "m", .framing = Framing::Chunked});
    auto streamed = f.fetch("metadata/b.json");
    ASSERT_FALSE(streamed);
    EXPECT_EQ(text(streamed), "Не удалось получить " + f.base + "metadata/b.json: Ответ сервера больше 4194304 байт");

    f.server.script("/tuf/metadata/c.json", {.body = limit_body, .framing = Framing::Chunked});
    EXPECT_EQ(f.fetch("metadata/c.json").value().size(), kMetadataResponseLimit);

    // Outside "/metadata/" the larger limit applies.
    f.server.script("/tuf/targets/e.bin", {.body = limit_body + "m"});
    EXPECT_EQ(f.fetch("targets/e.bin").value().size(), kMetadataResponseLimit + 1);
}

// A body without a length ends with the connection, after TLS close_notify.
// (Wine's Schannel misses the close_notify and reports a failed receive.)
TEST(HttpsTransport, HoldsTheSizeLimitOnABodyThatEndsWithTheConnection) {
    HttpsFixture f;
    const Bytes limit_body(kMetadataResponseLimit, 'm');
    f.server.script("/tuf/metadata/d.json", {.body = limit_body, .framing = ScriptedReply::Framing::Close});
    EXPECT_EQ(f.fetch("metadata/d.json").value().size(), kMetadataResponseLimit);
    f.server.script("/tuf/metadata/e.json", {.body = limit_body + "m", .framing = ScriptedReply::Framing::Close});
    auto streamed = f.fetch("metadata/e.json");
    ASSERT_FALSE(streamed);
    EXPECT_EQ(text(streamed), "Не удалось получить " + f.base + "metadata/e.json: Ответ сервера больше 4194304 байт");
}

TEST(HttpsTransport, ABodyCutShortIsAnError) {
    HttpsFixture f;
    f.server.script("/tuf/targets/short.bin", {.body = Bytes(90, 's'), .announced_length = 100});
    auto result = f.fetch("targets/short.bin");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, FetchErrorKind::Other);
    EXPECT_TRUE(result.error().cause);
}

TEST(HttpsTransport, DeadlinesBoundTheHeadAndTheBody) {
    using namespace std::chrono_literals;
    {
        // A head that never comes ends at the deadline.
        HttpsFixture f;
        f.server.script("/tuf/metadata/stall.json", {.stall = true});
        auto stalled = f.fetch("metadata/stall.json", {.deadline = std::chrono::steady_clock::now() + 100ms});
        ASSERT_FALSE(stalled);
        EXPECT_EQ(stalled.error().cause->short_text(), "Время ожидания ответа сервера истекло");
    }

    ManualClock clock;
    HttpClientSettings settings;
    settings.clock = clock.function();
    HttpsFixture f(settings);
    // The rest of the body comes minutes after its first part (cut short when
    // the server stops), or a moment after it.
    ScriptedReply late{.body = "0123456789", .delay_in_body = 10min, .body_split = 4};
    ScriptedReply soon = late;
    soon.delay_in_body = 50ms;
    f.server.script("/tuf/targets/late.bin", late);
    f.server.script("/tuf/targets/soon.bin", soon);

    // Past the request time-out (the client's own) the body is cut.
    auto response = f.client->get({.url = f.base + "targets/late.bin"});
    ASSERT_TRUE(response) << response.error().full_text();
    EXPECT_EQ((*response)->next_chunk().value(), "0123");
    clock.advance(settings.request_timeout + 1s);
    auto cut = (*response)->next_chunk();
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().full_text(), "Время ожидания ответа сервера истекло");

    // The transport's request time-out bounds the body too, unless a body
    // deadline replaces it there.
    auto read_past_the_request_time_out = [&](const std::string& path, FetchOptions options) -> FetchResult<Bytes> {
        auto stream = f.transport->fetch_url(f.base + path, options);
        if (!stream) return std::unexpected(std::move(stream).error());
        Bytes out = (*stream)->next_chunk().value().value();
        clock.advance(kRequestTimeout + 1min);
        while (true) {
            auto chunk = (*stream)->next_chunk();
            if (!chunk) return std::unexpected(std::move(chunk).error());
            if (!*chunk) return out;
            out += **chunk;
        }
    };
    const SteadyTime later = clock.now() + 1h;
    auto bounded = read_past_the_request_time_out("targets/late.bin", {.deadline = later});
    ASSERT_FALSE(bounded);
    EXPECT_EQ(bounded.error().to_error().innermost(), "Время ожидания ответа сервера истекло");
    auto whole = read_past_the_request_time_out("targets/soon.bin", {.deadline = later, .body_deadline = later});
    ASSERT_TRUE(whole) << text(whole);
    EXPECT_EQ(*whole, "0123456789");
}

TEST(HttpsTransport, ChecksTheServerCertificate) {
    HttpsServer server;
    server.script("/tuf/x", {.body = "x"});
    auto client = HttpClient::create().value();  // the system's store does not know the test CA
    RepositoryTransport transport(parse_url(server.origin() + "/tuf/").value(), client, false);
    auto result = transport.fetch_url(server.origin() + "/tuf/x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, FetchErrorKind::Other);
    EXPECT_TRUE(result.error().cause);
}

TEST(HttpsTransport, LoadsARepositoryOverHttps) {
    test::TufFixture local;
    HttpsFixture f;
    f.server.serve_directory("/tuf/", local.repo.dir);
    auto base = parse_url(f.base).value();
    TufLoadSettings settings = local.settings();
    settings.metadata_url = join_url(base, "metadata/").value();
    settings.targets_url = join_url(base, "targets/").value();
    auto transport = std::make_shared<RepositoryTransport>(base, f.client, false);
    auto repo = TufRepository::load(transport, settings);
    ASSERT_TRUE(repo) << repo.error().full_text();
    EXPECT_EQ(repo->fetch_target("videos/clip.mp4", 1 << 20).value(), Bytes(70'000, 'v'));
    auto log = f.server.requests();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].path, "/tuf/metadata/2.root.json");
    EXPECT_EQ(f.server.connections(), 1);
}

}  // namespace
}  // namespace zode
