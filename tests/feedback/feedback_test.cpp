// The feedback client against a loopback service: exact requests, the replies
// it must refuse, the token file and its registration across processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "feedback/feedback.hpp"
#include "core/path_text.hpp"
#include "support/child_process.hpp"
#include "support/file_rules.hpp"
#include "support/https_server.hpp"
#include "support/links.hpp"
#include "support/power_cut_sweep.hpp"
#include "support/temp_dir.hpp"
#include "support/test_socket.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::LoggedRequest;
using test::ScriptedReply;

constexpr const char* kPath = "/verdalio-feedback/v1";
constexpr const char* kSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The n-th token the fake service hands out: 43 token characters.
std::string issued_token(int n) { return std::string(40, 'T') + fmt::format("-{:02}", n); }

// A token file case: how it is made, and whether the token is taken.
struct TokenFileCase {
    const char* name;
    std::function<void()> make;
    bool valid;
};

// A feedback service on 127.0.0.1: hands out a new token per registration and
// answers stats and votes with `answer`.
class FeedbackTest : public ::testing::Test {
protected:
    FeedbackTest() {
        server.handle(kPath, [this](const LoggedRequest& request) {
            auto body = nlohmann::json::parse(request.body);
            if (body["action"] == "register") {
                ScriptedReply reply = ScriptedReply::text(200, nlohmann::json{{"token", issued_token(registrations++)}}.dump());
                reply.delay_before_head = register_delay;
                return reply;
            }
            return ScriptedReply::text(200, answer);
        });
        service = FeedbackService{.url = server.origin() + kPath, .ca_file = server.ca_file(), .community_dir = dir / "community"};
    }

    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        for (auto& request : server.requests()) out.push_back(nlohmann::json::parse(request.body)["action"]);
        return out;
    }

    // What the client must send for `body`, byte for byte.
    std::string expected_request(const std::string& body) const {
        return fmt::format(
            "POST /verdalio-feedback/v1 HTTP/1.1\r\nHost: {}:{}\r\nContent-Type: application/json\r\n"
            "Content-Length: {}\r\n\r\n{}",
            test::net::loopback_host(), server.port(), body.size(), body);
    }

    void check_token_files(const std::vector<TokenFileCase>& cases, const std::string& good);

    test::TempDir dir;
    test::HttpsServer server;
    FeedbackService service;
    std::atomic<int> registrations{0};
    std::chrono::milliseconds register_delay{0};
    std::string answer = R"({"schema":1,"mods":{"marivento.alpha":{"downloads":5,"positive":2,"negative":1,"own_vote":1}}})";
};

TEST_F(FeedbackTest, StatsWithoutTokenSendsAnEmptyTokenAndRegistersNothing) {
    auto stats = fetch_stats(service, {"marivento.zeta", "marivento.alpha"});
    ASSERT_TRUE(stats) << stats.error().full_text();
    EXPECT_EQ(*stats, (StatsMap{{"marivento.alpha", Stats{5, 2, 1, 1}}}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw,
              expected_request(R"({"action":"stats","ids":["marivento.zeta","marivento.alpha"],"token":""})"));
    EXPECT_FALSE(fs::exists(dir / "community" / "token"));
}

TEST_F(FeedbackTest, FirstVoteRegistersOnceAndKeepsTheToken) {
    auto first = send_vote(service, "marivento.alpha", 1);
    ASSERT_TRUE(first) << first.error().full_text();
    EXPECT_EQ(first->at("marivento.alpha").own_vote, 1);
    auto second = send_vote(service, "marivento.alpha", 0);
    ASSERT_TRUE(second) << second.error().full_text();

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string token = issued_token(0);
    EXPECT_EQ(requests[0].raw, expected_request(R"({"action":"register"})"));
    EXPECT_EQ(requests[1].raw,
              expected_request(R"({"action":"vote","id":"marivento.alpha","token":")" + token + R"(","value":1})"));
    EXPECT_EQ(requests[2].body, R"({"action":"vote","id":"marivento.alpha","token":")" + token + R"(","value":0})");
    for (auto& request : requests) {
        EXPECT_FALSE(request.headers.contains("user-agent"));
        EXPECT_FALSE(request.headers.contains("expect"));
    }

    auto path = dir / "community" / "token";
    EXPECT_EQ(test::read_text(path), token);
    if (test::files_have_modes()) {
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    // Nothing but the token and the lock is left in the folder.
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(dir / "community")) names.push_back(path_to_utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"identity.lock", "token"}));

    // Stats now carry the stored token.
    ASSERT_TRUE(fetch_stats(service, {"marivento.alpha"}));
    EXPECT_EQ(server.requests().back().body,
              R"({"action":"stats","ids":["marivento.alpha"],"token":")" + token + R"("})");
}

TEST_F(FeedbackTest, DownloadReportRunsOnItsOwnThread) {
    DownloadReports reports;
    reports.report(service, "marivento.alpha", kSha);
    ASSERT_TRUE(server.wait_for_requests(2));
    auto requests = server.requests();
    EXPECT_EQ(requests[0].body, R"({"action":"register"})");
    EXPECT_EQ(requests[1].raw, expected_request(fmt::format(R"({{"action":"download","id":"marivento.alpha","sha256":"{}","token":"{}"}})",
                                                            kSha, issued_token(0))));
}

TEST_F(FeedbackTest, DownloadReportToAnUnreachableServiceLeavesNoTrace) {
    service.url = "https://127.0.0.1:1/verdalio-feedback/v1";
    send_download_report(service, "marivento.alpha", kSha);
    EXPECT_FALSE(fs::exists(dir / "community" / "token"));
}

// A service that takes the connection and never answers holds no request
// past its total time limit: not while the TLS handshake waits (a listener
// that never reads), nor once the request was sent (the server keeps it).
// The six run at once, about 8 s in all.
TEST_F(FeedbackTest, AStalledServiceEndsEveryRequestWithinItsTimeLimit) {
    using namespace std::chrono_literals;
    constexpr auto kLimit = 8s;
    dir.write("community/token", issued_token(7));
    server.script(kPath, ScriptedReply{.stall = true});
    std::uint16_t silent_port = 0;
    const test::net::Handle silent = test::net::listen_loopback(silent_port);

    struct Stall {
        const char* where;
        std::string url;
    };
    const Stall stalls[] = {
        {"in the handshake", fmt::format("https://{}:{}{}", test::net::loopback_host(), silent_port, kPath)},
        {"after the request", service.url},
    };
    // Whether an answer came; none for a report, which keeps its outcome.
    struct Request {
        const char* name;
        std::function<std::optional<bool>(const FeedbackService&)> send;
    };
    const Request requests[] = {
        {"statistics", [](const FeedbackService& s) { return std::optional(fetch_stats(s, {"marivento.alpha"}).has_value()); }},
        {"a vote", [](const FeedbackService& s) { return std::optional(send_vote(s, "marivento.alpha", 1).has_value()); }},
        {"a download report",
         [](const FeedbackService& s) {
             DownloadReports reports;
             reports.report(s, "marivento.alpha", kSha);
             return std::optional<bool>();  // the owner's end waits for it
         }},
    };

    struct Outcome {
        std::string name;
        std::optional<std::chrono::steady_clock::duration> took;
        std::optional<bool> answered;
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<Outcome> outcomes;
    };
    auto shared = std::make_shared<Shared>();
    std::vector<std::thread> threads;
    for (const Stall& stall : stalls)
        for (const Request& request : requests) {
            FeedbackService stalled = service;
            stalled.url = stall.url;
            const std::size_t n = shared->outcomes.size();
            shared->outcomes.push_back({fmt::format("{} stalled {}", request.name, stall.where), {}, {}});
            threads.emplace_back([shared, stalled, send = request.send, n] {
                const auto start = std::chrono::steady_clock::now();
                auto answered = send(stalled);
                std::lock_guard lock(shared->mutex);
                shared->outcomes[n].took = std::chrono::steady_clock::now() - start;
                shared->outcomes[n].answered = answered;
                shared->done.notify_all();
            });
        }

    // Far past the limit: a request without one would wait for good.
    std::unique_lock lock(shared->mutex);
    const bool all_ended = shared->done.wait_for(lock, kLimit + 22s, [&] {
        return std::ranges::all_of(shared->outcomes, [](const Outcome& o) { return o.took.has_value(); });
    });
    for (const Outcome& o : shared->outcomes) {
        if (!o.took) {
            ADD_FAILURE() << o.name << ": still waiting after 30 s";
            continue;
        }
        const auto seconds = std::chrono::duration<double>(*o.took).count();
        // Not sooner: the service really held it; not much later: the limit ended it.
        EXPECT_GE(*o.took, kLimit - 100ms) << o.name << " ended after " << seconds << " s";
        EXPECT_LE(*o.took, kLimit + 4s) << o.name << " ended after " << seconds << " s";
        EXPECT_NE(o.answered, std::optional(true)) << o.name;
    }
    lock.unlock();
    // The stalled server saw each request whole: past the handshake, only
    // the total limit can end them.
    auto seen = actions();
    std::ranges::sort(seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"download", "stats", "vote"}));

    test::net::close(silent);
    if (all_ended) {
        for (auto& thread : threads) thread.join();
    } else {
        // They end when the server stops and closes what it holds.
        for (auto& thread : threads) thread.detach();
    }
}

TEST_F(FeedbackTest, BadVotesSendNothing) {
    for (auto [id, value] : std::vector<std::pair<std::string, int>>{
             {"marivento.alpha", 2}, {"marivento.alpha", -2}, {"other.alpha", 1}, {"marivento.A", 1}}) {
        auto result = send_vote(service, id, value);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().full_text(), "Неверная оценка") << id << " " << value;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(dir / "community"));
}

// Replies the client must refuse (or accept), for a stats request.
TEST_F(FeedbackTest, StatsReplies) {
    std::string big_valid = R"({"schema":1,"mods":{}})";
    big_valid += std::string(65'536 - big_valid.size(), ' ');
    auto chunked_too_large = ScriptedReply::text(200, std::string(70'000, ' '));
    chunked_too_large.framing = ScriptedReply::Framing::Chunked;
    std::string many_mods;
    for (int i = 0; i < 201; ++i)
        many_mods += fmt::format(R"({}"marivento.m{:03}":[0,0,0,0])", i ? "," : "", i);

    struct Case {
        const char* name;
        ScriptedReply reply;
        std::string error;  // empty: accepted
        StatsMap expected = {};
    };
    const Stats one{7, 3, 2, -1};
    std::vector<Case> cases = {
        {"redirect not followed", ScriptedReply::redirect(std::string(kPath) + "?again"), "Неожиданный ответ сервера: HTTP 302"},
        {"server error", ScriptedReply::text(500, R"({"schema":1,"mods":{}})"),
         "The requested URL returned error: 500"},
        {"65,536 bytes", ScriptedReply::text(200, big_valid), ""},
        {"65,537 bytes", ScriptedReply::text(200, big_valid + " "), "Ответ статистики слишком велик"},
        {"too large, chunked", chunked_too_large, "Ответ статистики слишком велик"},
        {"not JSON", ScriptedReply::text(200, "<html>"), "*Неверный JSON: *"},
        {"schema 2", ScriptedReply::text(200, R"({"schema":2,"mods":{}})"), "Неподдерживаемая статистика"},
        {"schema as text", ScriptedReply::text(200, R"({"schema":"1","mods":{}})"), "Неподдерживаемая статистика"},
        {"schema 1.0", ScriptedReply::text(200, R"({"schema":1.0,"mods":{}})"), "Неподдерживаемая статистика"},
        {"no schema", ScriptedReply::text(200, R"({"mods":{}})"), "Неподдерживаемая статистика"},
        {"an array", ScriptedReply::text(200, R"([1])"), "Неподдерживаемая статистика"},
        {"no mods", ScriptedReply::text(200, R"({"schema":1})"), "*mods*"},
        {"201 mods", ScriptedReply::text(200, R"({"schema":1,"mods":{)" + many_mods + "}}"), "Неверная статистика"},
        {"bad mod id", ScriptedReply::text(200, R"({"schema":1,"mods":{"other.alpha":[0,0,0,0]}})"), "Неверная статистика"},
        {"own_vote 2", ScriptedReply::text(200, R"({"schema":1,"mods":{"marivento.alpha":[0,0,0,2]}})"), "Неверная статистика"},
        {"own_vote 200", ScriptedReply::text(200, R"({"schema":1,"mods":{"marivento.alpha":[0,0,0,200]}})"),
         "*число вне допустимого диапазона*"},
        {"negative count", ScriptedReply::text(200, R"({"schema":1,"mods":{"marivento.alpha":[-1,0,0,0]}})"), "*отрицательное*"},
        {"missing key", ScriptedReply::text(200, R"({"schema":1,"mods":{"marivento.alpha":{"downloads":1,"positive":1,"negative":1}}})"),
         "*own_vote*"},
        {"short array", ScriptedReply::text(200, R"({"schema":1,"mods":{"marivento.alpha":[0,0,0]}})"), "*"},
        {"long array", ScriptedReply::text(200, R"({"schema":1,"mods":{"marivento.alpha":[0,0,0,0,0]}})"), "*"},
        {"key twice", ScriptedReply::text(200, R"({"schema":1,"mods":{"marivento.alpha":{"downloads":1,"downloads":1}}})"),
         "*задан дважды*"},
        {"array form", ScriptedReply::text(200, R"({"schema":1,"mods":{"marivento.alpha":[7,3,2,-1]},"later":true})"), "",
         {{"marivento.alpha", one}}},
        {"unknown keys ignored",
         ScriptedReply::text(200, R"({"schema":1,"mods":{"marivento.alpha":{"own_vote":-1,"x":[],"negative":2,"positive":3,"downloads":7}}})"),
         "", {{"marivento.alpha", one}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_log();
        server.script(kPath, c.reply);
        auto result = fetch_stats(service, {"marivento.alpha"});
        EXPECT_EQ(server.requests().size(), 1u) << "one request, nothing followed";
        if (c.error.empty()) {
            ASSERT_TRUE(result) << result.error().full_text();
            EXPECT_EQ(*result, c.expected);
            continue;
        }
        ASSERT_FALSE(result);
        // "*text*": the message holds text (the JSON reader's own words).
        if (c.error.starts_with("*"))
            EXPECT_NE(result.error().full_text().find(c.error.substr(1, c.error.size() - 2)), std::string::npos)
                << result.error().full_text();
        else
            EXPECT_EQ(result.error().full_text(), c.error);
    }
}

TEST_F(FeedbackTest, UntrustedServerIsRefused) {
    test::HttpsServer stranger(test::HttpsServerOptions{.untrusted_certificate = true});
    service.url = stranger.origin() + kPath;
    auto result = fetch_stats(service, {"marivento.alpha"});
    ASSERT_FALSE(result);
    EXPECT_TRUE(stranger.requests().empty());
}

TEST_F(FeedbackTest, RegisterReplies) {
    struct Case {
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {R"([])", "Нет профиля оценок"},
        {R"({})", "Нет профиля оценок"},
        {R"({"token":43})", "Нет профиля оценок"},
        {R"({"token":")" + std::string(42, 'a') + R"("})", "Неверный профиль оценок"},
        {R"({"token":")" + std::string(44, 'a') + R"("})", "Неверный профиль оценок"},
        {R"({"token":")" + std::string(42, 'a') + R"(="})", "Неверный профиль оценок"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto reply = ScriptedReply::text(200, c.body);
        reply.times = 1;
        server.script(kPath, reply);
        auto result = send_vote(service, "marivento.alpha", 1);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().full_text(), c.error);
        EXPECT_FALSE(fs::exists(dir / "community" / "token"));
    }
}

// Each case made on its own: read, stats and vote take a valid token as
// stored and refuse anything else before a request is sent.
void FeedbackTest::check_token_files(const std::vector<TokenFileCase>& cases, const std::string& good) {
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "community");
        c.make();
        server.clear_log();
        auto read = read_token(service);
        auto stats = fetch_stats(service, {"marivento.alpha"});
        auto vote = send_vote(service, "marivento.alpha", -1);
        if (c.valid) {
            ASSERT_TRUE(read && stats && vote);
            EXPECT_EQ(read->value_or(""), good);
            EXPECT_EQ(actions(), (std::vector<std::string>{"stats", "vote"}));
            // The stored token goes out exactly as stored.
            EXPECT_EQ(server.requests()[1].body,
                      R"({"action":"vote","id":"marivento.alpha","token":")" + good + R"(","value":-1})");
        } else {
            for (const Error* e : {read ? nullptr : &read.error(), stats ? nullptr : &stats.error(),
                                   vote ? nullptr : &vote.error()}) {
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->full_text(), "Неверный профиль оценок");
            }
            EXPECT_TRUE(server.requests().empty());
        }
    }
}

TEST_F(FeedbackTest, TokenFileCases) {
    const std::string good = issued_token(9);
    auto token_path = dir / "community" / "token";
    check_token_files(
        {
            {"stored", [&] { dir.write("community/token", good); }, true},
            {"trailing line break", [&] { dir.write("community/token", good + "\n"); }, false},
            {"42 bytes", [&] { dir.write("community/token", good.substr(1)); }, false},
            {"65 bytes", [&] { dir.write("community/token", std::string(65, 'a')); }, false},
            {"bad character", [&] { dir.write("community/token", good.substr(1) + "+"); }, false},
            {"a folder", [&] { fs::create_directories(token_path); }, false},
        },
        good);
    // A profile path that cannot be looked at fails with the system's text,
    // and nothing registers.
    fs::remove_all(dir / "community");
    dir.write("community", "not a folder");
    server.clear_log();
    auto read = read_token(service);
    auto vote = send_vote(service, "marivento.alpha", 1);
    if (test::path_through_a_file_is_an_error()) {
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().full_text(), "Неверный профиль оценок");
    } else {
        ASSERT_TRUE(read) << read.error().full_text();
        EXPECT_FALSE(read->has_value()) << "not found: no token";
    }
    ASSERT_FALSE(vote);
    EXPECT_TRUE(server.requests().empty());
}

// The token under every crash the disk recorder can show: the next vote
// finds no token or the one registered, never a damaged profile; once
// ensure_token returned, the registered one (a lost token would lose the
// user's votes to a new registration).
TEST_F(FeedbackTest, ARegisteredTokenOutlastsEveryCrash) {
    for (bool community_there : {true, false}) {
        SCOPED_TRACE(community_there ? "the community folder there" : "the first token, its folder made");
        fs::remove_all(dir / "community");
        if (community_there) fs::create_directories(dir / "community");
        Result<std::string> token;
        test::sweep_power_cuts(
            community_there ? "token" : "token, folder made", dir.path(),
            [&] {
                token = ensure_token(service);
                return token.has_value();
            },
            [&](const test::PowerCut& cut) {
                auto read = read_token(service);
                ASSERT_TRUE(read) << read.error().full_text();
                if (cut.reported) {
                    EXPECT_EQ(*read, *token);
                } else if (read->has_value()) {
                    EXPECT_EQ(**read, issued_token(registrations - 1));
                }
            });
        ASSERT_TRUE(token) << token.error().full_text();
    }
}

TEST_F(FeedbackTest, TokenFileLinksAreRefused) {
    const std::string good = issued_token(9);
    auto token_path = dir / "community" / "token";
    check_token_files(
        {
            {"a link to a good token", [&] {
                 dir.write("elsewhere", good);
                 fs::create_directories(token_path.parent_path());
                 test::make_file_link(dir / "elsewhere", token_path);
             }, false},
            // A link that leads nowhere is still a link: no vote may register a
            // token beside it that could never be stored.
            {"a dangling link", [&] {
                 fs::create_directories(token_path.parent_path());
                 test::make_file_link(dir / "gone", token_path);
             }, false},
            {"a link loop", [&] {
                 fs::create_directories(token_path.parent_path());
                 test::make_file_link(token_path, token_path);
             }, false},
        },
        good);
}

TEST_F(FeedbackTest, TwoProcessesVotingAtOnceRegisterOnce) {
    // A slow registration leaves the second voter every chance to register too
    // if the lock did not stop it.
    register_delay = std::chrono::milliseconds(200);
    std::vector<test::ChildProcess> voters;
    for (int i = 0; i < 2; ++i)
        voters.push_back(test::ChildProcess::helper(
            "feedback_vote", {service.url, path_to_utf8(*service.ca_file), path_to_utf8(service.community_dir), "marivento.alpha"}));
    for (auto& voter : voters) ASSERT_EQ(voter.read_line(), "ready");
    for (auto& voter : voters) voter.close_input();
    for (auto& voter : voters) {
        EXPECT_EQ(voter.read_line(), issued_token(0));
        EXPECT_EQ(voter.wait(), 0);
    }
    EXPECT_EQ(registrations.load(), 1);
    EXPECT_EQ(actions(), (std::vector<std::string>{"register", "vote", "vote"}));
}

}  // namespace
}  // namespace zode
