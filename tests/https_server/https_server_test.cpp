// The loopback HTTPS server that other tests rely on, driven by libcurl.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/https_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_socket.hpp"

namespace zode::test {
namespace {

// code is curl's transfer result; status stays 0 when no response line arrived; head keeps every
// header line as received, the status line and CRLFs included.
struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string head;
    std::string body;
};

// Used as both the body and the header callback. Returning size * count tells curl that all bytes
// were taken; any other count would end the transfer with an error.
size_t append(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One request with a fresh or a shared handle (a shared one reuses its connection).
Fetched fetch(const HttpsServer& server, const std::string& path, CURL* shared = nullptr,
              const std::string* post = nullptr, curl_slist* headers = nullptr, long timeout_ms = 10000,
              const std::string& ca_file = {}) {
    // A shared handle keeps the options of its last call, so every option is set again each time:
    // the header list, possibly null, replaces the old one, and HTTPGET turns a handle used for
    // POST back into a GET.
    CURL* curl = shared ? shared : curl_easy_init();
    Fetched out;
    curl_easy_setopt(curl, CURLOPT_URL, (server.origin() + path).c_str());
    // By default the server's own CA is trusted, so the certificate verifies; a different ca_file
    // lets a test check refusal.
    std::string ca = ca_file.empty() ? server.ca_file().string() : ca_file;
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out.head);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (post) {
        // POSTFIELDSIZE gives the exact length, so the body need not end in a NUL; the body is not
        // copied and must stay alive until curl_easy_perform returns.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(post->size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    out.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    if (!shared) curl_easy_cleanup(curl);
    return out;
}

// The query stays in target but not in path, header names are looked up in lower case, a GET's raw
// request ends at the blank line, and an unscripted path gets 404 but is still logged, making two
// requests.
TEST(HttpsServer, ServesScriptedRepliesOverTrustedTls) {
    HttpsServer server;
    server.script("/hello", ScriptedReply::text(200, "hi there", "text/plain"));
    auto got = fetch(server, "/hello?x=1");
    ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "hi there");
    EXPECT_NE(got.head.find("Content-Type: text/plain\r\n"), std::string::npos);

    auto missing = fetch(server, "/nowhere");
    EXPECT_EQ(missing.status, 404);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/hello?x=1");
    EXPECT_EQ(requests[0].path, "/hello");
    EXPECT_EQ(requests[0].headers.at("host"), std::string(net::loopback_host()) + ":" + std::to_string(server.port()));
    EXPECT_TRUE(requests[0].raw.starts_with("GET /hello?x=1 HTTP/1.1\r\n"));
    EXPECT_TRUE(requests[0].raw.ends_with("\r\n\r\n"));
}

// The content-length "7" is the seven bytes of {"a":1}, and raw ends with the body right after the
// headers. The 200000-byte body goes out chunked, and the logged body equals it after the chunks
// are joined.
TEST(HttpsServer, LogsPostBodiesAndHeadersExactly) {
    HttpsServer server;
    server.script("/post", ScriptedReply::text(201, "{}"));
    std::string body = R"({"a":1})";
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, "X-Token: abc");
    auto got = fetch(server, "/post", nullptr, &body, headers);
    curl_slist_free_all(headers);
    EXPECT_EQ(got.status, 201);
    auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.headers.at("x-token"), "abc");
    EXPECT_EQ(request.headers.at("content-length"), "7");
    EXPECT_TRUE(request.raw.ends_with("\r\n\r\n" + body));

    // A body big enough for curl to ask for 100-continue, sent chunked.
    std::string big(200000, 'z');
    headers = curl_slist_append(nullptr, "Transfer-Encoding: chunked");
    got = fetch(server, "/post", nullptr, &big, headers);
    curl_slist_free_all(headers);
    EXPECT_EQ(got.status, 201);
    EXPECT_EQ(server.requests().at(1).body, big);
}

// The handler is set first, yet the script with times 2 answers the first two requests with 500;
// the third falls through to the handler, which echoes the target with its query. A redirect
// scripted later with times 1 answers once, and then the handler answers again.
TEST(HttpsServer, ScriptsComeFirstThenTheHandler) {
    HttpsServer server;
    server.handle("/p", [](const LoggedRequest& request) { return ScriptedReply::text(200, "handled " + request.target); });
    server.script("/p", {.status = 500, .times = 2});
    EXPECT_EQ(fetch(server, "/p").status, 500);
    EXPECT_EQ(fetch(server, "/p").status, 500);
    EXPECT_EQ(fetch(server, "/p?q").body, "handled /p?q");
    auto redirect = ScriptedReply::redirect("/elsewhere");
    redirect.times = 1;
    server.script("/p", redirect);
    auto redirected = fetch(server, "/p");
    EXPECT_EQ(redirected.status, 302);
    EXPECT_NE(redirected.head.find("Location: /elsewhere\r\n"), std::string::npos);
    EXPECT_EQ(fetch(server, "/p").body, "handled /p");
}

// /chunked sends 50000 bytes as 50 chunks of 1000; /extra announces 6 bytes but sends more; /cut
// and /chunked-cut close the connection after 500 and 2500 body bytes; /drop closes without any
// reply.
TEST(HttpsServer, FramingFaults) {
    HttpsServer server;
    ScriptedReply chunked = ScriptedReply::text(200, std::string(50000, 'c'));
    chunked.framing = ScriptedReply::Framing::Chunked;
    chunked.chunk_size = 1000;
    server.script("/chunked", chunked);
    ScriptedReply extra = ScriptedReply::text(200, "longer than said");
    extra.announced_length = 6;
    server.script("/extra", extra);
    ScriptedReply cut = ScriptedReply::text(200, std::string(10000, 'x'));
    cut.close_after = 500;
    server.script("/cut", cut);
    ScriptedReply chunked_cut = chunked;
    chunked_cut.close_after = 2500;
    server.script("/chunked-cut", chunked_cut);
    ScriptedReply dropped;
    dropped.drop = true;
    server.script("/drop", dropped);

    auto got = fetch(server, "/chunked");
    EXPECT_EQ(got.code, CURLE_OK);
    EXPECT_EQ(got.body, chunked.body);
    EXPECT_NE(got.head.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
    got = fetch(server, "/extra");
    // With 6 announced, "longer than said" is read as its first six bytes, "longer".
    EXPECT_EQ(got.body, "longer") << "curl reads only what was announced";
    got = fetch(server, "/cut");
    // Schannel (the Windows build's TLS) calls a close without TLS close_notify
    // a failed receive; OpenSSL a transfer cut short.
    EXPECT_EQ(got.code, net::tls_is_schannel() ? CURLE_RECV_ERROR : CURLE_PARTIAL_FILE);
    EXPECT_EQ(got.body.size(), 500u);
    got = fetch(server, "/chunked-cut");
    EXPECT_NE(got.code, CURLE_OK);
    // The chunked copy is cut after 2500 body bytes, so the decoded body is 2500 'c's.
    EXPECT_EQ(got.body, std::string(2500, 'c'));
    got = fetch(server, "/drop");
    EXPECT_NE(got.code, CURLE_OK);
}

// A close after TLS close_notify ends a body that has no length, and cuts
// one short of its announced length. (Wine's Schannel misses the close_notify.)
TEST(HttpsServer, EndsABodyWithCloseNotify) {
    // Close framing sends no length and no chunks, so only the closing of the connection ends the
    // body; /missing announces 100 bytes but sends the 5 of "short".
    HttpsServer server;
    ScriptedReply until_close = ScriptedReply::text(200, "to the end");
    until_close.framing = ScriptedReply::Framing::Close;
    server.script("/close", until_close);
    ScriptedReply missing = ScriptedReply::text(200, "short");
    missing.announced_length = 100;
    server.script("/missing", missing);
    auto got = fetch(server, "/close");
    EXPECT_EQ(got.code, CURLE_OK);
    EXPECT_EQ(got.body, "to the end");
    got = fetch(server, "/missing");
    EXPECT_EQ(got.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(got.body, "short");
}

// A five-minute wait before the headers, or a stall, outlasts the 200 ms timeout, so curl times
// out with no header at all. /split sends its first 4 bytes, "0123", and keeps the other 6 for
// five minutes later.
TEST(HttpsServer, DelaysAreSeenAsTimeOutsAndEndWithTheServer) {
    HttpsServer server;
    ScriptedReply slow = ScriptedReply::text(200, "late");
    slow.delay_before_head = std::chrono::minutes(5);
    server.script("/slow", slow);
    server.script("/stall", {.stall = true});
    server.script("/split", {.body = "0123456789", .delay_in_body = std::chrono::minutes(5), .body_split = 4});
    for (const char* path : {"/slow", "/stall"}) {
        auto got = fetch(server, path, nullptr, nullptr, nullptr, 200);
        EXPECT_EQ(got.code, CURLE_OPERATION_TIMEDOUT) << path;
        EXPECT_EQ(got.head, "") << path;
    }
    // The first part of the body comes; the rest, minutes later, has not come
    // a moment after it. The moment is counted from the first part, so a slow
    // start on a busy machine does not count against it.
    struct Split {
        std::string body;
        std::optional<std::chrono::steady_clock::time_point> first_part;
    } split;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, (server.origin() + "/split").c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, server.ca_file().string().c_str());
    // The unary plus turns the captureless lambda into a plain function pointer, which
    // curl_easy_setopt, being variadic, needs.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        auto* s = static_cast<Split*>(out);
        s->body.append(data, size * count);
        if (!s->first_part) s->first_part = std::chrono::steady_clock::now();
        return size * count;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &split);
    // Without NOPROGRESS set to 0, curl never calls the transfer-info callback below.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, +[](void* out, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* s = static_cast<Split*>(out);
        // A nonzero return makes curl abort with CURLE_ABORTED_BY_CALLBACK, 200 ms after the first
        // part arrived.
        return s->first_part && std::chrono::steady_clock::now() - *s->first_part > std::chrono::milliseconds(200) ? 1 : 0;
    });
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &split);
    EXPECT_EQ(curl_easy_perform(curl), CURLE_ABORTED_BY_CALLBACK);
    curl_easy_cleanup(curl);
    EXPECT_EQ(split.body, "0123");
    // The destructor must not wait the five minutes out.
}

// Two requests on one handle share a connection: the log gives both the same connection, and the
// server counts one.
TEST(HttpsServer, KeepsConnectionsAlive) {
    HttpsServer server;
    server.script("/a", ScriptedReply::text(200, "a"));
    CURL* curl = curl_easy_init();
    EXPECT_EQ(fetch(server, "/a", curl).body, "a");
    EXPECT_EQ(fetch(server, "/a", curl).body, "a");
    curl_easy_cleanup(curl);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].connection, requests[1].connection);
    EXPECT_EQ(server.connections(), 1);
}

TEST(HttpsServer, RangesAndFolders) {
    TempDir dir;
    dir.write("repo/metadata/1.root.json", "0123456789");
    HttpsServer server;
    server.serve_directory("/tuf/", dir / "repo");

    struct Case {
        const char* range;
        long status;
        std::string body;
        std::string content_range;
    };
    const Case cases[] = {
        {nullptr, 200, "0123456789", ""},
        {"Range: bytes=2-4", 206, "234", "bytes 2-4/10"},
        {"Range: bytes=7-", 206, "789", "bytes 7-9/10"},
        {"Range: bytes=-3", 206, "789", "bytes 7-9/10"},
        {"Range: bytes=5-100", 206, "56789", "bytes 5-9/10"},
        {"Range: bytes=10-", 416, "", "bytes */10"},
        {"Range: bytes=0-1,4-5", 200, "0123456789", ""},
    };
    for (const Case& c : cases) {
        curl_slist* headers = c.range ? curl_slist_append(nullptr, c.range) : nullptr;
        auto got = fetch(server, "/tuf/metadata/1.root.json", nullptr, nullptr, headers);
        curl_slist_free_all(headers);
        SCOPED_TRACE(c.range ? c.range : "no range");
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.body, c.body);
        if (!c.content_range.empty()) {
            EXPECT_NE(got.head.find("Content-Range: " + c.content_range + "\r\n"), std::string::npos) << got.head;
        }
    }
    // 2.root.json does not exist yet, so 404; a path with ".." also gets 404.
    EXPECT_EQ(fetch(server, "/tuf/metadata/2.root.json").status, 404);
    EXPECT_EQ(fetch(server, "/tuf/../repo/metadata/1.root.json").status, 404);
    // Files are read at each request.
    dir.write("repo/metadata/2.root.json", "v2");
    EXPECT_EQ(fetch(server, "/tuf/metadata/2.root.json").body, "v2");
}

// The stranger's certificate is checked against the trusted server's CA and refused during the
// handshake, so no request reaches the stranger's log.
TEST(HttpsServer, UntrustedCertificateIsRefused) {
    HttpsServer trusted;
    HttpsServer stranger(HttpsServerOptions{.untrusted_certificate = true});
    stranger.script("/x", ScriptedReply::text(200, "x"));
    auto got = fetch(stranger, "/x", nullptr, nullptr, nullptr, 10000, trusted.ca_file().string());
    EXPECT_EQ(got.code, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_TRUE(stranger.requests().empty());
}

// wait_for_requests(1) returns true once the other thread's request is logged; with only one
// request ever made, waiting 1 ms for two returns false.
TEST(HttpsServer, WaitsForRequestsFromOtherThreads) {
    HttpsServer server;
    server.script("/w", ScriptedReply::text(204, {}));
    std::thread client([&] { fetch(server, "/w"); });
    EXPECT_TRUE(server.wait_for_requests(1));
    client.join();
    EXPECT_FALSE(server.wait_for_requests(2, std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace zode::test
