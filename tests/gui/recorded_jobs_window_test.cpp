// The frame in the real window under Xvfb: a job that a frame records while
// nothing else happens (no pointer, no key, no other answer on its way) still
// starts and ends.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gui/frame.hpp"
#include "repository/signed_repository.hpp"
#include "support/borrowed_window.hpp"
#include "support/catalog_repo.hpp"
#include "support/images.hpp"
#include "support/model_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace zode::gui {
namespace {

using namespace std::chrono_literals;

const std::string kIcon = "icons/alpha.png";

// The frame of the window, telling the test what each frame saw.
class WatchedFrame final : public platform::WindowApp {
public:
    explicit WatchedFrame(std::unique_ptr<ManagerApp> app) : frame_(std::move(app), {}) {}

    platform::FrameOutput frame(const platform::FrameInput& input) override {
        if (give_up) return platform::FrameOutput{.close = true};
        platform::FrameOutput output = frame_.frame(input);
        {
            std::lock_guard lock(mutex);
            ++frames;
            if (frame_.app().image_textures.contains(kIcon)) {
                icon_loaded = true;
                output.close = true;
            }
        }
        changed.notify_all();
        return output;
    }

    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0;
    bool icon_loaded = false;
    std::atomic<bool> give_up = false;

private:
    FrameApp frame_;
};

TEST(RecordedJobsWindow, AnIconAskedForWithNoInputAfterwardsArrives) {
    if (zode::test::xvfb_display().empty()) GTEST_SKIP() << "Xvfb is not available";
    zode::test::TempDir dir;
    zode::test::CatalogRepoBuilder builder(dir.path());
    builder.add_mod("marivento.alpha", "1.0.0", {"1.2.3.4"}, "package", "Альфа");
    builder.add_icon(0, kIcon, zode::test::encode_png(zode::test::solid(16, 16, {40, 160, 90})));
    builder.publish();
    auto repository = refresh_catalog(builder.url(), builder.trusted_root, dir / "tuf", true);
    ASSERT_TRUE(repository) << repository.error().full_text();

    std::unique_ptr<WatchedFrame> watched;
    JobSender sender;
    std::thread controller;
    auto status = zode::test::run_borrowed_window([&](platform::WindowContext& context) -> Result<platform::WindowApp*> {
        auto app = test::bare_app();
        app->textures = model_textures(context.textures, context.max_texture_side);
        app->runner.repaint = context.repaint;
        app->stats_loading = true;  // no statistics answer that would bring a frame along
        sender = app->job_sender;
        watched = std::make_unique<WatchedFrame>(std::move(app));
        controller = std::thread([&, repaint = context.repaint] {
            std::unique_lock lock(watched->mutex);
            // Once the window has stopped drawing, the catalog arrives as a job
            // answer would: one message and one repaint, nothing after it.
            for (int seen = -1; seen != watched->frames;) {
                seen = watched->frames;
                watched->changed.wait_for(lock, 1s);
            }
            (void)sender.send(CatalogLoaded{*repository});
            repaint.request();
            if (!watched->changed.wait_for(lock, 60s, [&] { return watched->icon_loaded; })) {
                watched->give_up = true;
                repaint.request();
            }
        });
        return watched.get();
    });
    if (controller.joinable()) controller.join();
    ASSERT_TRUE(status) << status.error().full_text();
    EXPECT_TRUE(watched->icon_loaded) << "the icon's download never started";
}

}  // namespace
}  // namespace zode::gui
