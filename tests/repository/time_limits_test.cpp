// The time limits of a refresh and of the downloads from it, over HTTPS and
// from a local folder. The client's clock stands still until a case moves it,
// so a limit is passed by the rule and the cases take no real time.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "repository/downloads.hpp"
#include "support/catalog_repo.hpp"
#include "support/https_server.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

using namespace std::chrono_literals;

const std::string kClip = "videos/clip.mp4";
const Bytes kClipBytes(70'000, 'v');
const Bytes kPackage(5'000, 'p');

class TimeLimits : public testing::Test {
protected:
    TimeLimits() {
        repo.add_mod("marivento.alpha", "1.0.0", {"1.2.3.4"}, kPackage, "Альфа");
        repo.tuf.targets[kClip] = kClipBytes;
        repo.publish();
        server.serve_directory("/tuf/", repo.tuf.dir);
        trust_certificate_authority_for_tests(server.ca_pem());
        use_clock_for_tests(clock.function());
    }
    ~TimeLimits() override { use_clock_for_tests({}); }

    Result<SignedRepository> refresh_https() {
        return refresh_catalog(server.origin() + "/tuf/", repo.trusted_root, tmp / "data", false);
    }
    Result<SignedRepository> refresh_local() { return refresh_catalog(repo.url(), repo.trusted_root, tmp / "data", true); }

    // Runs `call` while, once the server has a request for `path`, the clock
    // moves on by `by` (the request is still unanswered then).
    template <class Call>
    auto with_clock_moved_at(const std::string& path, std::chrono::seconds by, Call call) {
        std::atomic<bool> done{false};
        std::thread mover([&] {
            while (!done.load()) {
                for (const auto& r : server.requests())
                    if (r.path == path) {
                        clock.advance(by);
                        return;
                    }
                std::this_thread::sleep_for(5ms);
            }
        });
        auto result = call();
        done = true;
        mover.join();
        return result;
    }

    std::string package_path() const { return "/tuf/" + repo.tuf.target_path("packages/marivento.alpha_1.0.0.mtmod"); }
    std::string clip_path() const { return "/tuf/targets/" + sha256_hex(kClipBytes) + "." + kClip; }

    test::TempDir tmp;
    test::CatalogRepoBuilder repo{tmp.path()};
    test::HttpsServer server;
    test::ManualClock clock;
};

template <class T>
std::string outer(const Result<T>& r) {
    return r ? std::string("success") : r.error().short_text();
}

// The whole load is bounded by 60 s; a request that outlives only its own
// 45 s fails the load as any failed request does.
TEST_F(TimeLimits, ARefreshOverHttpsEndsAtItsTimeLimit) {
    struct Case {
        std::chrono::seconds stalled;
        const char* message;
    };
    for (const Case& c : {Case{61s, "Время проверки каталога истекло"},
                          Case{46s, "Подпись или срок действия каталога не прошли проверку"}}) {
        server.script("/tuf/metadata/2.root.json", {.stall = true, .times = 1});
        server.clear_log();
        auto refreshed = with_clock_moved_at("/tuf/metadata/2.root.json", c.stalled, [&] { return refresh_https(); });
        EXPECT_EQ(outer(refreshed), c.message) << c.stalled.count();
        if (!refreshed) {
            EXPECT_EQ(refreshed.error().innermost(), "Время ожидания ответа сервера истекло");
        }
    }
}

TEST_F(TimeLimits, ADownloadOverHttpsEndsAtItsTimeLimit) {
    auto r = refresh_https();
    ASSERT_TRUE(r) << r.error().full_text();
    // The first bytes come at once, the rest never.
    server.script(package_path(), {.body = kPackage, .delay_in_body = 10min, .body_split = 100});
    auto package = with_clock_moved_at(package_path(), 121s, [&] { return download_package(*r, r->catalog.mods.at(0)); });
    EXPECT_EQ(outer(package), "Время загрузки истекло");
}

// A block is bounded by 45 s; its request by 40 s alone fails it unwrapped.
TEST_F(TimeLimits, AVideoBlockOverHttpsEndsAtItsTimeLimit) {
    auto r = refresh_https();
    ASSERT_TRUE(r) << r.error().full_text();
    struct Case {
        std::chrono::seconds stalled;
        const char* message;
    };
    for (const Case& c : {Case{46s, "Время загрузки блока видео истекло"}, Case{41s, "Время ожидания ответа сервера истекло"}}) {
        server.script(clip_path(), {.stall = true, .times = 1});
        server.clear_log();
        std::atomic<bool> cancel{false};
        auto block = with_clock_moved_at(clip_path(), c.stalled, [&] { return fetch_video_range(*r, kClip, 0, 1'000, cancel); });
        EXPECT_EQ(outer(block), c.message) << c.stalled.count();
    }
}

// A local folder (a network share that stalls) is held to the same limits:
// here every reading of the clock is a minute or two later than the last.
TEST_F(TimeLimits, ALocalRepositoryIsHeldToTheSameLimits) {
    clock.step_each_reading(61s);
    auto stalled = refresh_local();
    EXPECT_EQ(outer(stalled), "Время проверки каталога истекло");
    if (!stalled) {
        EXPECT_EQ(stalled.error().innermost(), "Время чтения локального файла истекло");
    }

    clock.step_each_reading(0s);
    auto r = refresh_local();
    ASSERT_TRUE(r) << r.error().full_text();
    clock.step_each_reading(121s);
    EXPECT_EQ(outer(download_package(*r, r->catalog.mods.at(0))), "Время загрузки истекло");
}

}  // namespace
}  // namespace zode
