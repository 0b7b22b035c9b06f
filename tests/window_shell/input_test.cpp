#include <gtest/gtest.h>

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_shell.hpp"
#include "support/borrowed_window.hpp"
#include "support/x_display.hpp"
#include "support/xvfb.hpp"

namespace zode::platform {
namespace {

using namespace std::chrono_literals;

// A window with one text field that writes down the key presses and clicks
// ImGui reports. A frame can be held: while it is, whatever the X server
// sends piles up and reaches the window in one poll, as on a machine too busy
// to draw between a press and its release.
class TypingApp : public WindowApp {
public:
    std::atomic<int> frames{0};
    std::atomic<bool> focus_field{false};
    std::atomic<bool> close{false};
    std::atomic<bool> animate{false};  // frames one after another, as while a video plays

    FrameOutput frame(const FrameInput& input) override {
        ++frames;
        {
            std::unique_lock lock(mutex_);
            if (hold_) {
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, [&] { return !hold_; });
                held_ = false;
            }
        }
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(input.width, input.height));
        ImGui::Begin("typing", nullptr, ImGuiWindowFlags_NoDecoration);
        if (focus_field.exchange(false)) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##field", field_, sizeof field_);
        ImGui::End();

        struct Watched {
            ImGuiKey key;
            const char* name;
        } static constexpr watched[] = {{ImGuiKey_Backspace, "BackSpace"}, {ImGuiKey_Delete, "Delete"},
                                        {ImGuiKey_Enter, "Enter"},         {ImGuiKey_LeftArrow, "Left"},
                                        {ImGuiKey_RightArrow, "Right"},    {ImGuiKey_UpArrow, "Up"},
                                        {ImGuiKey_DownArrow, "Down"}};
        std::lock_guard lock(mutex_);
        for (const Watched& w : watched)
            if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(w.key), false)) seen_.emplace_back(w.name);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            seen_.emplace_back("click");
            click_places_.push_back(ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left]);
        }
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) seen_.emplace_back("double");
        text_ = field_;
        FrameOutput output;
        output.close = close;
        output.repaint_after = animate ? std::optional<double>(0.01) : std::nullopt;
        return output;
    }

    // Runs `send` while a frame is held.
    void while_held(RepaintHandle& repaint, const std::function<void()>& send) {
        {
            std::unique_lock lock(mutex_);
            hold_ = true;
        }
        repaint.request();
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return held_; });
        }
        send();
        std::lock_guard lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }

    std::vector<std::string> take_seen() {
        std::lock_guard lock(mutex_);
        return std::exchange(seen_, {});
    }
    std::vector<ImVec2> take_click_places() {
        std::lock_guard lock(mutex_);
        return std::exchange(click_places_, {});
    }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool hold_ = false, held_ = false;
    std::vector<std::string> seen_;
    std::vector<ImVec2> click_places_;
    std::string text_;
    char field_[256] = {};
};

// Waits until no frame has come for 500 ms: the queue is empty and ImGui settled.
void wait_until_quiet(const TypingApp& app) {
    for (int tries = 0; tries < 100; ++tries) {
        const int before = app.frames;
        std::this_thread::sleep_for(500ms);
        if (app.frames == before && before > 0) return;
    }
}

// The pointer over the window (below the field) and the keyboard on it.
void point_at_window() {
    test::xdotool("mousemove 700 600");
    for (int i = 0; i < 200 && !test::xdotool("search --name ^TRV windowfocus --sync"); ++i)
        std::this_thread::sleep_for(50ms);
}

// Runs the window on `app` while `drive` plays the user on a thread of its
// own, the pointer and keyboard on the window; the window closes once `drive`
// returns.
template <class Drive>
Status drive_window(TypingApp& app, Drive drive) {
    std::thread controller;
    auto status = test::run_borrowed_window([&](WindowContext& context) -> Result<WindowApp*> {
        controller = std::thread([&app, &drive, repaint = context.repaint]() mutable {
            point_at_window();
            drive(repaint);
            app.close = true;
            repaint.request();
        });
        return &app;
    });
    if (controller.joinable()) controller.join();
    return status;
}

class ShellInput : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::xvfb_display().empty()) GTEST_SKIP() << "Xvfb is not available";
        if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    }
};

// Every press and release that reached the window between two frames counts,
// once and in order: keys tapped, clicks, text typed between BackSpaces.
TEST_F(ShellInput, EventsBetweenTwoFramesAreAllSeenInOrder) {
    TypingApp app;
    std::vector<std::string> keys_seen, clicks_seen;
    std::string typed;
    const Status status = drive_window(app, [&](RepaintHandle& repaint) {
        wait_until_quiet(app);
        app.take_seen();

        app.while_held(repaint, [] { test::xdotool("key BackSpace Delete Return Left Right Up Down"); });
        wait_until_quiet(app);
        keys_seen = app.take_seen();

        app.while_held(repaint, [] { test::xdotool("click --repeat 3 --delay 1 1"); });
        wait_until_quiet(app);
        clicks_seen = app.take_seen();

        app.focus_field = true;
        repaint.request();
        wait_until_quiet(app);
        app.while_held(repaint, [] {
            test::xdotool("type abc");
            test::xdotool("key BackSpace");
            test::xdotool("type de");
            test::xdotool("key BackSpace BackSpace BackSpace");
            test::xdotool("type fg");
        });
        wait_until_quiet(app);
        typed = app.text();
    });
    ASSERT_TRUE(status) << status.error().full_text();
    EXPECT_EQ(keys_seen, (std::vector<std::string>{"BackSpace", "Delete", "Enter", "Left", "Right", "Up", "Down"}));
    // Read at once, the second of three quick clicks makes a double click.
    EXPECT_EQ(clicks_seen, (std::vector<std::string>{"click", "click", "double", "click"}));
    EXPECT_EQ(typed, "afg");
}

// A press counts where it happened, though the pointer went on before the
// window read it: a busy moment does not move a click onto what lies
// beyond it.
TEST_F(ShellInput, APressCountsWhereItHappened) {
    TypingApp app;
    std::vector<ImVec2> quiet, busy;
    const Status status = drive_window(app, [&](RepaintHandle& repaint) {
        wait_until_quiet(app);
        app.take_click_places();

        test::xdotool("click 1");
        wait_until_quiet(app);
        quiet = app.take_click_places();

        test::xdotool("mousemove 500 500");
        wait_until_quiet(app);
        app.while_held(repaint, [] {
            test::xdotool("mousemove 700 600");
            test::xdotool("mousedown 1");
            test::xdotool("mousemove 900 700");
            test::xdotool("mouseup 1");
        });
        wait_until_quiet(app);
        busy = app.take_click_places();
    });
    ASSERT_TRUE(status) << status.error().full_text();
    ASSERT_EQ(quiet.size(), 1u);
    ASSERT_EQ(busy.size(), 1u);
    EXPECT_EQ(busy[0].x, quiet[0].x);
    EXPECT_EQ(busy[0].y, quiet[0].y);
}

// A held key repeats at the server's rate (this server waits 1.5 s, then
// repeats every 10 ms), each repeat a press of its own, and never at ImGui's
// own rate, even while frames follow each other. Quick presses of one key
// count one by one.
TEST_F(ShellInput, EveryPressAndSystemRepeatCountsOnce) {
    TypingApp app;
    std::vector<std::size_t> after_bursts;
    std::size_t typed = 0, after_short_hold = 0, after_long_hold = 0;
    const Status status = drive_window(app, [&](RepaintHandle& repaint) {
        app.focus_field = true;
        repaint.request();
        wait_until_quiet(app);
        test::xdotool("type --delay 2 " + std::string(120, 'x'));
        wait_until_quiet(app);
        typed = app.text().size();
        for (int round = 0; round < 3; ++round) {
            test::xdotool("key --delay 1 BackSpace BackSpace BackSpace");
            wait_until_quiet(app);
            after_bursts.push_back(app.text().size());
        }
        app.animate = true;
        repaint.request();
        test::xdotool("keydown BackSpace sleep 0.4 keyup BackSpace");
        app.animate = false;
        wait_until_quiet(app);
        after_short_hold = app.text().size();
        test::xdotool("keydown BackSpace sleep 2.2 keyup BackSpace");
        wait_until_quiet(app);
        after_long_hold = app.text().size();
    });
    ASSERT_TRUE(status) << status.error().full_text();
    ASSERT_EQ(typed, 120u) << "typed text reaches the field";
    EXPECT_EQ(after_bursts, (std::vector<std::size_t>{117, 114, 111})) << "three presses 1 ms apart";
    EXPECT_EQ(after_short_hold, 110u) << "held shorter than the server's delay: one press, with frames drawn all along";
    // About 70 repeats in 0.7 s; ImGui's own repeat (20 a second, and only on a frame) would give at most 15.
    EXPECT_LT(after_long_hold, 110u - 40) << "the server's repeats of a held key reach the field";
}

}  // namespace
}  // namespace zode::platform
