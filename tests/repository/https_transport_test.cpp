#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "repository/transport.hpp"
#include "support/https_server.hpp"
#include "tuf_fixture.hpp"

namespace zode {
namespace {

using test::HttpsServer;
using test::Framing;
using test::Reply;

struct HttpsFixture {
    HttpsServer server;
    std::shared_ptr<HttpClient> client;
    std::string base;
    std::unique_ptr<RepositoryTransport> transport;

    explicit HttpsFixture(HttpClientSettings settings = {}) {
        settings.ca_pem = server.ca_pem();
        client = HttpClient::create(settings).value();
        base = server.base_url() + "/tuf/";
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
    f.server.on("/tuf/metadata/timestamp.json", {.body = "{\"a\":1}"});
    auto body = f.fetch("metadata/timestamp.json");
    ASSERT_TRUE(body) << text(body);
    EXPECT_EQ(*body, "{\"a\":1}");
    auto log = f.server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/tuf/metadata/timestamp.json");
    EXPECT_EQ(log[0].header("user-agent"), "TRV-Zode/0.1.24");
    EXPECT_FALSE(log[0].has_header("accept-encoding"));
    // The connection is kept for the next request.
    ASSERT_TRUE(f.fetch("metadata/timestamp.json"));
    EXPECT_EQ(f.server.connection_count(), 1u);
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
        Reply reply{.status = c.status, .body = "x"};
        reply.headers = {{"Location", f.server.base_url() + "/tuf/metadata/elsewhere.json"}};
        f.server.on("/tuf/metadata/1.root.json", reply);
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
}

TEST(HttpsTransport, HoldsTheSizeLimitOnTheAnnouncedLengthAndWhileStreaming) {
    HttpsFixture f;
    const Bytes limit_body(kMetadataResponseLimit, 'm');

    f.server.on("/tuf/metadata/a.json", {.body = "x", .announced_length = kMetadataResponseLimit + 1});
    auto announced = f.transport->fetch_url(f.base + "metadata/a.json");
    ASSERT_FALSE(announced) << "refused before any byte is read";
    EXPECT_EQ(announced.error().to_error().full_text(),
              "Не удалось получить " + f.base + "metadata/a.json: Ответ сервера больше 4194304 байт");

    f.server.on("/tuf/metadata/b.json", {.body = limit_body + "m", .framing = Framing::Chunked});
    auto streamed = f.fetch("metadata/b.json");
    ASSERT_FALSE(streamed);
    EXPECT_EQ(text(streamed), "Не удалось получить " + f.base + "metadata/b.json: Ответ сервера больше 4194304 байт");

    f.server.on("/tuf/metadata/c.json", {.body = limit_body, .framing = Framing::Chunked});
    EXPECT_EQ(f.fetch("metadata/c.json").value().size(), kMetadataResponseLimit);
    f.server.on("/tuf/metadata/d.json", {.body = limit_body, .framing = Framing::Close});
    EXPECT_EQ(f.fetch("metadata/d.json").value().size(), kMetadataResponseLimit);

    // Outside "/metadata/" the larger limit applies.
    f.server.on("/tuf/targets/e.bin", {.body = limit_body + "m"});
    EXPECT_EQ(f.fetch("targets/e.bin").value().size(), kMetadataResponseLimit + 1);
}

TEST(HttpsTransport, ABodyCutShortIsAnError) {
    HttpsFixture f;
    f.server.on("/tuf/targets/short.bin", {.body = Bytes(90, 's'), .announced_length = 100});
    auto result = f.fetch("targets/short.bin");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, FetchErrorKind::Other);
    EXPECT_TRUE(result.error().cause);
}

TEST(HttpsTransport, DeadlinesBoundTheHeadAndTheBody) {
    HttpClientSettings settings;
    settings.request_timeout = std::chrono::milliseconds(150);
    HttpsFixture f(settings);
    f.server.on("/tuf/metadata/stall.json", {.head_delay = std::chrono::hours(1)});
    auto stalled = f.fetch("metadata/stall.json",
                           {.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100)});
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().cause->short_text(), "Время ожидания ответа сервера истекло");

    // A slow body: past the request time-out it fails, unless a body deadline replaces it.
    Reply slow{.body = "01234567", .piece_delay = std::chrono::milliseconds(400), .chunk_size = 4};
    f.server.on("/tuf/targets/slow.bin", slow);
    auto response = f.client->get({.url = f.base + "targets/slow.bin"});  // the client's own 150 ms
    ASSERT_TRUE(response) << response.error().full_text();
    EXPECT_EQ((*response)->next_chunk().value(), "0123");
    auto cut = (*response)->next_chunk();
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().full_text(), "Время ожидания ответа сервера истекло");
    f.server.on("/tuf/targets/slow.bin", slow);
    auto later = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto whole = f.fetch("targets/slow.bin", {.deadline = later, .body_deadline = later});
    ASSERT_TRUE(whole) << text(whole);
    EXPECT_EQ(*whole, "01234567");
}

TEST(HttpsTransport, ChecksTheServerCertificate) {
    HttpsServer server;
    server.on("/tuf/x", {.body = "x"});
    auto client = HttpClient::create().value();  // the system's store does not know the test CA
    RepositoryTransport transport(parse_url(server.base_url() + "/tuf/").value(), client, false);
    auto result = transport.fetch_url(server.base_url() + "/tuf/x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, FetchErrorKind::Other);
    EXPECT_TRUE(result.error().cause);
}

TEST(HttpsTransport, LoadsARepositoryOverHttps) {
    test::TufFixture local;
    HttpsFixture f;
    f.server.serve_folder("/tuf/", local.repo.dir);
    auto base = parse_url(f.base).value();
    TufLoadSettings settings = local.settings();
    settings.metadata_url = join_url(base, "metadata/").value();
    settings.targets_url = join_url(base, "targets/").value();
    auto transport = std::make_shared<RepositoryTransport>(base, f.client, false);
    // A server error does not end the root walk as a 404 does: the load fails.
    f.server.enqueue("/tuf/metadata/2.root.json", Reply::text(500, "busy"));
    auto failed = TufRepository::load(transport, settings);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().full_text(), "Не удалось получить " + f.base +
                                              "metadata/2.root.json: Сервер вернул HTTP 500 Internal Server Error");
    f.server.clear_requests();
    auto repo = TufRepository::load(transport, settings);
    ASSERT_TRUE(repo) << repo.error().full_text();
    EXPECT_EQ(repo->fetch_target("videos/clip.mp4", 1 << 20).value(), Bytes(70'000, 'v'));
    auto log = f.server.requests();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].path, "/tuf/metadata/2.root.json");
    for (const auto& r : log) EXPECT_EQ(r.connection, log[0].connection) << "one connection serves the refresh";

    // Several threads download through the one client at once.
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 5; ++j)
                if (repo->fetch_target(j % 2 ? "videos/clip.mp4" : "catalog-v4.json", 1 << 20)) ++good;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 20);
}

}  // namespace
}  // namespace zode
