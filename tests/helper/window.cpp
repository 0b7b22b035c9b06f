#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gui/frame.hpp"
#include "gui/model/app.hpp"
#include "gui_layout/elements.hpp"
#include "helper/registry.hpp"
#include "main/run.hpp"
#include "media/image.hpp"
#include "platform/assets.hpp"
#include "platform/window_shell.hpp"

namespace {

using namespace zode;

bool has_enabled_element(std::string_view prefix) {
    for (const std::string& path : gui_layout::element_paths()) {
        if (!path.starts_with(prefix)) continue;
        if (auto rect = gui_layout::find_element(path); rect && rect->enabled) return true;
    }
    return false;
}

// The window's own frame, holding its screenshot back until an enabled widget
// whose path begins with `until` was drawn (the jobs it waits for answered).
class WaitingFrame final : public platform::WindowApp {
public:
    WaitingFrame(std::unique_ptr<gui::ManagerApp> app, std::string until)
        : frame_(std::move(app), [] { return gui_layout::SystemTheme::Unknown; }), until_(std::move(until)) {
        held_ = frame_.app().options.screenshot_path;
        if (!until_.empty()) frame_.app().options.screenshot_path.reset();
    }

    platform::FrameOutput frame(const platform::FrameInput& input) override {
        ++shared->frames;
        // The registry lives in the toolkit's context, gone with the window: its
        // lines are taken here, of the frame before (the one a screenshot shows).
        std::string& elements = shared->elements;
        elements.clear();
        for (const std::string& path : gui_layout::element_paths()) {
            const auto rect = gui_layout::find_element(path);
            if (!rect) continue;
            elements += fmt::format("{}\t{:.0f} {:.0f} {:.0f} {:.0f}\t{}\n", path, rect->min.x, rect->min.y,
                                    rect->max.x, rect->max.y, rect->enabled ? "enabled" : "disabled");
        }
        if (!until_.empty() && !frame_.app().options.screenshot_path && has_enabled_element(until_))
            frame_.app().options.screenshot_path = held_;
        shared->holding = !until_.empty() && held_ && !frame_.app().options.screenshot_path;
        auto output = frame_.frame(input);
        if (auto& error = frame_.app().screenshot_error) {
            std::fprintf(stderr, "%s\n", error->full_text().c_str());
            shared->failed = true;
            error.reset();
        }
        if (shared->close) output.close = true;
        return output;
    }

    // What outlives the frame: for a watching thread and for the caller.
    struct Shared {
        std::atomic<int> frames{0};
        std::atomic<bool> close{false};
        std::atomic<bool> holding{false};  // the screenshot waits for UNTIL
        std::atomic<bool> ended{false};    // the window is gone
        bool failed = false;      // the screenshot was not written
        std::string elements;     // the registry's lines of the last frame but one
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

private:
    gui::FrameApp frame_;
    std::string until_;
    std::optional<std::filesystem::path> held_;
};

// Runs beside the window once it exists.
using Watcher = std::function<void(std::shared_ptr<WaitingFrame::Shared>, platform::RepaintHandle)>;

Status run_window(const LaunchOptions& options, const std::string& until, bool& failed, std::string& elements,
                  const Watcher& watch = {}) {
    auto icon = media::decode_image(platform::embedded_icon_png());
    if (!icon) return std::unexpected(icon.error());
    platform::WindowSettings settings;
    settings.icon = std::move(*icon);
    std::shared_ptr<WaitingFrame::Shared> shown;
    std::thread watcher;
    Status status = platform::run_window(
        settings, platform::native_window_hooks(),
        [&](platform::WindowContext& context) -> Result<std::unique_ptr<platform::WindowApp>> {
            gui::AppEnvironment environment;
            environment.textures = gui::model_textures(context.textures, context.max_texture_side);
            environment.repaint = context.repaint;
            auto app = ZODE_TRY(gui::create_app(options, std::move(environment)));
            ZODE_TRY(gui::load_brand_texture(*app));
            auto frame = std::make_unique<WaitingFrame>(std::move(app), until);
            shown = frame->shared;
            if (watch) watcher = std::thread(watch, frame->shared, context.repaint);
            return frame;
        });
    if (shown) shown->ended = true;
    if (watcher.joinable()) watcher.join();
    if (shown && shown->failed) failed = true;
    if (shown) elements = shown->elements;
    return status;
}

}  // namespace

// window_elements OUT UNTIL ARGS...: runs the program's command line ARGS in
// this process with the window, then writes what the element registry holds of
// the window's last frame to OUT, one widget a line: its path, its rectangle
// in points and whether it was enabled. With a screenshot asked for and UNTIL
// not "-", the picture waits until an enabled widget whose path begins with
// UNTIL was drawn. The Linux and Windows windows are compared by these lines.
ZODE_HELPER(window_elements) {
    if (args.size() < 2) return 2;
    const std::string until = args[1] == "-" ? std::string() : args[1];
    std::vector<std::string> arguments{"Marivento-Zode"};
    arguments.insert(arguments.end(), args.begin() + 2, args.end());
    bool failed = false;
    std::string elements;
    // A frame reads the registry of the frame before: the frame that first
    // draws UNTIL may be the window's last until something happens, so while
    // the picture waits the window is woken now and then.
    auto wake = [](std::shared_ptr<WaitingFrame::Shared> shared, platform::RepaintHandle repaint) {
        while (!shared->ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (shared->holding) repaint.request();
        }
    };
    const Status status = run(arguments, std::cout, [&](const LaunchOptions& options) {
        return run_window(options, until, failed, elements, wake);
    });
    std::ofstream out(args[0], std::ios::binary);
    out << elements;
    if (!status) {
        std::fprintf(stderr, "%s\n", status.error().full_text().c_str());
        return 1;
    }
    return out && !failed ? 0 : 1;
}

// window_idle_frames ARGS...: runs the window of the command line ARGS; once
// it has drawn nothing for a second (its first jobs have answered), counts the
// frames of the next two seconds and prints "idle frames: N" (an idle window
// draws none), then closes it. A window that never rests gives its count after
// a minute.
ZODE_HELPER(window_idle_frames) {
    using namespace std::chrono_literals;
    std::vector<std::string> arguments{"Marivento-Zode"};
    arguments.insert(arguments.end(), args.begin(), args.end());
    bool failed = false;
    int idle = -1;
    auto watch = [&](std::shared_ptr<WaitingFrame::Shared> shared, platform::RepaintHandle repaint) {
        for (int i = 0, quiet = 0; i < 600 && quiet < 10; ++i) {
            const int before = shared->frames;
            std::this_thread::sleep_for(100ms);
            quiet = shared->frames == before ? quiet + 1 : 0;
        }
        const int before = shared->frames;
        std::this_thread::sleep_for(2s);
        idle = shared->frames - before;
        shared->close = true;
        repaint.request();
    };
    std::string elements;
    const Status status = run(arguments, std::cout, [&](const LaunchOptions& options) {
        return run_window(options, std::string(), failed, elements, watch);
    });
    if (!status) {
        std::fprintf(stderr, "%s\n", status.error().full_text().c_str());
        return 1;
    }
    std::printf("idle frames: %d\n", idle);
    return failed ? 1 : 0;
}
