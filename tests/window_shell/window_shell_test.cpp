#include <gtest/gtest.h>

#include <stb_image.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "platform/assets.hpp"
#include "platform/window_shell.hpp"
#include "support/borrowed_window.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace zode::platform {
namespace {

using namespace std::chrono_literals;

// An application run by a test: draws a fill over the window, counts frames
// and lets the test steer it from another thread.
class ProbeApp : public WindowApp {
public:
    std::function<FrameOutput(const FrameInput&, int frame)> on_frame;
    std::atomic<int> frames{0};
    std::atomic<bool> close_asked{false};
    const LoopState* loop = nullptr;  // set before the control thread starts

    FrameOutput frame(const FrameInput& input) override {
        const int n = frames.fetch_add(1) + 1;
        ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(input.width, input.height),
                                                      IM_COL32(200, 40, 20, 255));
        FrameOutput output = on_frame ? on_frame(input, n) : FrameOutput{};
        if (close_asked) output.close = true;
        return output;
    }
};

// Runs the window with `app` on this thread; `control` runs beside it with the
// repaint handle.
// The embedded application icon, decoded.
Picture embedded_icon() {
    Picture icon;
    auto png = embedded_icon_png();
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &channels, 4);
    if (!pixels) return icon;
    icon.width = std::uint32_t(w);
    icon.height = std::uint32_t(h);
    icon.rgba.assign(pixels, pixels + std::size_t(w) * std::size_t(h) * 4);
    stbi_image_free(pixels);
    return icon;
}

Status run_probe(ProbeApp& app, const std::function<void(RepaintHandle)>& control = {},
                 RepaintHandle* handle_out = nullptr) {
    std::thread controller;
    WindowSettings settings;
    settings.icon = embedded_icon();
    auto status = test::run_borrowed_window(
        [&](WindowContext& context) -> Result<WindowApp*> {
            if (handle_out) *handle_out = context.repaint;
            app.loop = context.loop;
            if (control) controller = std::thread(control, context.repaint);
            return &app;
        },
        settings);
    if (controller.joinable()) controller.join();
    return status;
}

class WindowShell : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::xvfb_display().empty()) GTEST_SKIP() << "Xvfb is not available";
    }
};

TEST_F(WindowShell, OpensAtItsSizeAndClosesWhenAsked) {
    ProbeApp app;
    FrameInput seen;
    app.on_frame = [&](const FrameInput& input, int n) {
        seen = input;
        FrameOutput out;
        out.close = n >= 3;
        out.repaint = true;
        return out;
    };
    auto status = run_probe(app);
    ASSERT_TRUE(status) << status.error().full_text();
    EXPECT_EQ(app.frames, 3);
    EXPECT_EQ(seen.width, 1440);
    EXPECT_EQ(seen.height, 900);
    EXPECT_EQ(seen.points_to_pixels, 1);
    EXPECT_GE(seen.max_texture_side, 1024);
    EXPECT_FALSE(seen.fullscreen);
}

struct Decoded {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    [[nodiscard]] std::array<int, 3> rgb(int x, int y) const {
        const std::size_t at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
        return {rgba[at], rgba[at + 1], rgba[at + 2]};
    }
};

Decoded decode_file(const std::filesystem::path& path) {
    Decoded d;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &d.width, &d.height, &channels, 4);
    if (!pixels) return d;
    d.rgba.assign(pixels, pixels + std::size_t(d.width) * std::size_t(d.height) * 4);
    stbi_image_free(pixels);
    return d;
}

void expect_near(std::array<int, 3> got, std::array<int, 3> want, int tolerance) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "channel " << i;
}

// The read-back picture arrives in the frame after the one that asked, top row
// first: a green band drawn at the top must be at the top of every file.
TEST_F(WindowShell, ScreenshotsAreWrittenInTheFormatOfTheirExtension) {
    test::TempDir dir;
    const std::filesystem::path files[] = {dir / "shot.png", dir / "shot.JPG", dir / "shot.bmp"};
    ProbeApp app;
    std::optional<Screenshot> received;
    int received_in = 0;
    app.on_frame = [&](const FrameInput& input, int n) {
        ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(input.width, 100),
                                                      IM_COL32(30, 220, 60, 255));
        FrameOutput out;
        out.repaint = true;
        out.screenshot = n == 2;
        if (input.screenshot) {
            received = input.screenshot;
            received_in = n;
            for (const auto& file : files) EXPECT_TRUE(write_screenshot(file, *input.screenshot)) << file;
            out.close = true;
        }
        return out;
    };
    ASSERT_TRUE(run_probe(app));
    ASSERT_TRUE(received);
    EXPECT_EQ(received_in, 3);
    EXPECT_EQ(received->width, 1440u);
    EXPECT_EQ(received->height, 900u);

    struct Case {
        std::filesystem::path file;
        int tolerance;  // JPEG is lossy
    } cases[] = {{files[0], 0}, {files[1], 12}, {files[2], 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        Decoded d = decode_file(c.file);
        ASSERT_EQ(d.width, 1440);
        ASSERT_EQ(d.height, 900);
        expect_near(d.rgb(20, 20), {30, 220, 60}, c.tolerance);
        expect_near(d.rgb(20, 600), {200, 40, 20}, c.tolerance);
    }
}

// Waits until the loop sleeps with no frame and no time due, in a wait
// after the `after`-th: all it had to draw is drawn then, however slowly
// a loaded machine drew it. Gives the count of such waits.
std::uint64_t wait_until_quiet(const ProbeApp& app, std::uint64_t after = 0) {
    // Only a guard against a loop that never sleeps (a fault the counts show).
    for (int tries = 0; tries < 12'000; ++tries) {
        const std::uint64_t waits = app.loop->idle_waits;
        if (app.loop->idle && waits > after) return waits;
        std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "the window never went idle";
    return app.loop->idle_waits;
}

// The X server may deliver a late event of its own (focus, pointer, expose)
// into any measuring window, and on a loaded machine it often does; such an
// event brings its own frames. So a measurement is taken up to five times: a
// fault shows in every one, a stray event in one now and then.
template <typename Measure>
std::vector<int> measured_until(int wanted, Measure&& measure) {
    std::vector<int> seen;
    while (seen.size() < 5 && (seen.empty() || seen.back() != wanted)) seen.push_back(measure());
    return seen;
}

bool ends_with(const std::vector<int>& seen, int wanted) { return !seen.empty() && seen.back() == wanted; }

// Once the first frames have settled, the window sleeps in glfwWaitEvents:
// no frame for two seconds. A repaint asked from another thread then draws one
// frame before the loop sleeps again, and one asked after the window closed
// does nothing at all.
TEST_F(WindowShell, DrawsNothingWhileIdleAndOneFramePerRepaint) {
    ProbeApp app;
    std::vector<int> idle_frames, repaint_frames;
    RepaintHandle handle;
    auto status = run_probe(
        app,
        [&](RepaintHandle repaint) {
            idle_frames = measured_until(0, [&] {
                wait_until_quiet(app);
                int before = app.frames;
                std::this_thread::sleep_for(2s);
                return app.frames - before;
            });
            repaint_frames = measured_until(1, [&] {
                const auto waits = wait_until_quiet(app);
                int before = app.frames;
                repaint.request();
                wait_until_quiet(app, waits);
                return app.frames - before;
            });
            app.close_asked = true;
            repaint.request();
        },
        &handle);
    ASSERT_TRUE(status) << status.error().full_text();
    EXPECT_TRUE(ends_with(idle_frames, 0)) << testing::PrintToString(idle_frames);
    EXPECT_TRUE(ends_with(repaint_frames, 1)) << testing::PrintToString(repaint_frames);

    static std::atomic<int> glfw_errors{0};
    glfwSetErrorCallback([](int, const char*) { ++glfw_errors; });
    const int frames = app.frames;
    std::thread late([&] { handle.request(); });
    late.join();
    EXPECT_EQ(glfw_errors, 0);
    EXPECT_EQ(app.frames, frames);
    glfwSetErrorCallback(nullptr);
}

// A frame may ask for another one later; it comes without any input, once,
// and the loop sleeps only after it.
TEST_F(WindowShell, AFrameAskedForLaterComesByItself) {
    ProbeApp app;
    std::atomic<bool> ask_later{false};
    app.on_frame = [&](const FrameInput&, int) {
        FrameOutput out;
        if (ask_later.exchange(false)) out.repaint_after = 0.4;
        return out;
    };
    std::vector<int> frames;
    auto status = run_probe(app, [&](RepaintHandle repaint) {
        // The repaint and the frame it asked for.
        frames = measured_until(2, [&] {
            const auto waits = wait_until_quiet(app);
            const int before = app.frames;
            ask_later = true;
            repaint.request();
            wait_until_quiet(app, waits);
            return app.frames - before;
        });
        app.close_asked = true;
        repaint.request();
    });
    ASSERT_TRUE(status);
    EXPECT_TRUE(ends_with(frames, 2)) << testing::PrintToString(frames);
}

// Without a display GLFW cannot start; its own text is the error.
TEST_F(WindowShell, AWindowSystemFailureCarriesGlfwsText) {
    const std::string display = getenv("DISPLAY");
    unsetenv("DISPLAY");
    bool created = false;
    auto status = run_window({}, {}, [&](WindowContext&) -> Result<std::unique_ptr<WindowApp>> {
        created = true;
        return nullptr;
    });
    setenv("DISPLAY", display.c_str(), 1);
    ASSERT_FALSE(status);
    EXPECT_FALSE(created);
    ASSERT_EQ(status.error().messages.size(), 1u);
    EXPECT_NE(status.error().full_text().find("DISPLAY"), std::string::npos) << status.error().full_text();
}

TEST_F(WindowShell, ACreatorErrorIsReturnedAsItIs) {
    auto status = run_window({}, {}, [](WindowContext&) -> Result<std::unique_ptr<WindowApp>> {
        return fail("Не удалось открыть каталог");
    });
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().full_text(), "Не удалось открыть каталог");
}

// A texture shows what it was given, then what replaced it; released while a
// frame still draws it, it lasts until that frame has been rendered.
TEST_F(WindowShell, TexturesShowTheirPixelsAndOutliveTheirReleaseByAFrame) {
    auto solid = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < 4; ++i) pixels.insert(pixels.end(), {r, g, b, 255});
        return pixels;
    };
    struct TextureApp : WindowApp {
        TextureStore* textures = nullptr;
        ImTextureID texture = nullptr;
        std::vector<std::array<int, 3>>* centre_pixels = nullptr;
        int n = 0;
        std::function<std::vector<std::uint8_t>(std::uint8_t, std::uint8_t, std::uint8_t)> solid;

        FrameOutput frame(const FrameInput& input) override {
            ++n;
            FrameOutput out;
            out.repaint = true;
            if (input.screenshot) {
                const Screenshot& s = *input.screenshot;
                const std::size_t at = (std::size_t(s.height / 2) * s.width + s.width / 2) * 4;
                centre_pixels->push_back({s.rgba[at], s.rgba[at + 1], s.rgba[at + 2]});
            }
            if (n == 3) textures->update(texture, 2, 2, solid(20, 30, 230));
            if (n <= 5)
                ImGui::GetBackgroundDrawList()->AddImage(texture, ImVec2(0, 0), ImVec2(input.width, input.height));
            if (n == 5) textures->release(texture);  // drawn in this very frame
            out.screenshot = n == 2 || n == 4 || n == 5;
            out.close = n == 6;
            return out;
        }
    };
    std::vector<std::array<int, 3>> centre_pixels;
    auto status = run_window({}, {}, [&](WindowContext& context) -> Result<std::unique_ptr<WindowApp>> {
        auto created = std::make_unique<TextureApp>();
        created->solid = solid;
        created->centre_pixels = &centre_pixels;
        created->textures = &context.textures;
        created->texture = context.textures.create(2, 2, solid(240, 200, 10));
        return created;
    });
    ASSERT_TRUE(status) << status.error().full_text();
    // The screenshots of frames 2, 4 and 5 arrive in frames 3, 5 and 6.
    const std::vector<std::array<int, 3>> expected = {{240, 200, 10}, {20, 30, 230}, {20, 30, 230}};
    EXPECT_EQ(centre_pixels, expected);
}

// What an X client sees of the window: title, class, icon, no decorations,
// the minimum size, the place in the middle of the screen.
TEST_F(WindowShell, PresentsItselfToTheWindowSystem) {
    if (std::system("command -v xprop >/dev/null && command -v xwininfo >/dev/null") != 0)
        GTEST_SKIP() << "xprop and xwininfo (x11-utils) are not installed";
    auto output_of = [](const std::string& command) {
        std::string text;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
            ::pclose(pipe);
        }
        return text;
    };
    std::string properties, geometry;
    ProbeApp app;
    auto status = run_probe(app, [&](RepaintHandle repaint) {
        wait_until_quiet(app);
        properties = output_of("xprop -name 'TRV Zode' WM_NAME WM_CLASS WM_NORMAL_HINTS _MOTIF_WM_HINTS 2>&1");
        // The first two cardinals of the icon property are its width and height.
        properties += output_of("xprop -name 'TRV Zode' -len 8 _NET_WM_ICON 2>&1");
        geometry = output_of("xwininfo -name 'TRV Zode' 2>&1");
        app.close_asked = true;
        repaint.request();
    });
    ASSERT_TRUE(status);
    EXPECT_NE(properties.find(") = \"TRV Zode\""), std::string::npos) << properties;
    EXPECT_NE(properties.find("WM_CLASS(STRING) = \"org.trv_zode.Verdalio\", \"org.trv_zode.Verdalio\""),
              std::string::npos)
        << properties;
    EXPECT_NE(properties.find("minimum size: 1120 by 740"), std::string::npos) << properties;
    // Motif hints with the decorations flag and no decorations.
    EXPECT_NE(properties.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos) << properties;
    EXPECT_NE(properties.find("Icon (512 x 512)"), std::string::npos) << properties;
    EXPECT_NE(geometry.find("Absolute upper-left X:  240"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Absolute upper-left Y:  90"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Width: 1440"), std::string::npos) << geometry;
}

// Without a native hook the window follows the pointer itself while the
// button stays down: a move shifts it, a resize from a corner changes its size
// (and, from the north-west, its place).
TEST_F(WindowShell, MovesAndResizesWithThePointerWithoutAHook) {
    if (std::system("command -v xdotool >/dev/null && command -v xwininfo >/dev/null") != 0)
        GTEST_SKIP() << "xdotool and xwininfo are not installed";
    auto geometry = [] {
        std::array<int, 4> g{};  // x, y, width, height
        if (FILE* pipe = ::popen("xwininfo -name 'TRV Zode'", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, pipe)) {
                std::sscanf(line, " Absolute upper-left X: %d", &g[0]);
                std::sscanf(line, " Absolute upper-left Y: %d", &g[1]);
                std::sscanf(line, " Width: %d", &g[2]);
                std::sscanf(line, " Height: %d", &g[3]);
            }
            ::pclose(pipe);
        }
        return g;
    };
    struct Case {
        const char* what;
        std::optional<ResizeEdge> edge;  // none: a move
        std::array<int, 4> after;
    } cases[] = {
        {"a move", std::nullopt, {340, 140, 1440, 900}},
        {"a resize from the south-east", ResizeEdge::SouthEast, {340, 140, 1540, 950}},
        {"a resize from the north-west", ResizeEdge::NorthWest, {440, 190, 1440, 900}},
    };
    std::atomic<int> current{-1}, begun{0};
    ProbeApp app;
    app.on_frame = [&](const FrameInput&, int) {
        FrameOutput out;
        if (current >= 0 && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            if (cases[current].edge) out.begin_resize = cases[current].edge;
            else out.begin_move = true;
            ++begun;
        }
        return out;
    };
    // Waits for a condition that holds within milliseconds on an idle machine;
    // the minute is only a guard, so a loaded one passes too.
    auto eventually = [](const std::function<bool()>& done) {
        for (int i = 0; i < 1'200 && !done(); ++i) std::this_thread::sleep_for(50ms);
    };
    std::vector<std::array<int, 4>> seen;
    std::array<int, 4> start{};
    auto status = run_probe(app, [&](RepaintHandle repaint) {
        auto run = [](const std::string& command) { return std::system(command.c_str()) == 0; };
        eventually([&] { return geometry()[2] == 1440; });
        start = geometry();
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            current = int(i);
            const auto g = geometry();
            const int x = g[0] + 400, y = g[1] + 400;
            run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
            const int clicks = begun;
            run("xdotool mousedown 1");
            eventually([&] { return begun > clicks; });
            run("xdotool mousemove " + std::to_string(x + 100) + " " + std::to_string(y + 50));
            eventually([&] { return geometry() == cases[i].after; });
            run("xdotool mouseup 1");
            seen.push_back(geometry());
        }
        app.close_asked = true;
        repaint.request();
    });
    ASSERT_TRUE(status);
    EXPECT_EQ(start, (std::array<int, 4>{240, 90, 1440, 900}));
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(seen[i], cases[i].after);
    }
}

}  // namespace
}  // namespace zode::platform
