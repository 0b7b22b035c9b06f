// Draws the detail column in the GL window under Xvfb and writes pictures
// into the build folder for a person to look at: an installed mod with a
// gallery, statistics and votes on each tab, and a mod without media, in both
// themes. The test checks only that they were written.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/hash.hpp"
#include "gui/screens.hpp"
#include "gui_layout/theme.hpp"
#include "platform/window_shell.hpp"
#include "support/borrowed_window.hpp"
#include "support/preview_shots.hpp"
#include "support/xvfb.hpp"

namespace zode::gui {
namespace {

using platform::FrameInput;
using platform::FrameOutput;

// The model's texture names on the shell's store.
class ShellTextures : public TextureStore {
public:
    // Draws show_detail_column for each of the six DetailPreviewApp::kShots in a borrowed GL
    // window. The app holds two catalog releases, an older installed copy of the first one and
    // statistics for it. ShellTextures serves the app's TextureStore interface through the shell's
    // platform::TextureStore by casting TextureId to and from ImTextureID via std::uintptr_t, so
    // the gallery pictures become real GL textures. Each frame picks the shot, applies its theme,
    // creates gradient pictures when the shot has media, draws the column in a window covering the
    // viewport and drops every queued job. The app is built inside the window callback, because it
    // needs the context's texture store.
    explicit ShellTextures(platform::TextureStore& store) : store_(store) {}
    TextureId create_rgba(std::string_view, std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> px) override {
        return static_cast<TextureId>(reinterpret_cast<std::uintptr_t>(store_.create(w, h, px)));
    }
    // The id is cast back the same way create_rgba cast it, so the store receives the handle it
    // gave out.
    void update_rgba(TextureId id, std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> px) override {
        store_.update(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id)), w, h, px);
    }
    void release(TextureId id) override { store_.release(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id))); }
    // A fixed limit of 4096 pixels per side is reported, whatever the GL context supports.
    std::uint32_t max_texture_side() const override { return 4096; }

private:
    platform::TextureStore& store_;
};

// A gradient picture with a bright diagonal, `w` × `h`.
std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h, int hue) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            const bool line = std::abs(int(x * h / w) - int(y)) < 3;
            // Red ramps across the width and shifts with hue, green runs from 40 down to 189 on
            // the last row, and blue depends on hue only.
            p[0] = line ? 255 : std::uint8_t((x * 180 / w + hue) % 256);
            p[1] = line ? 255 : std::uint8_t(y * 150 / h + 40);
            p[2] = line ? 255 : std::uint8_t((hue * 2 + 90) % 256);
            p[3] = 255;
        }
    return px;
}

// Four screenshots and one video with a poster. load_pictures gives textures to three of the
// screenshots and to the poster and marks the fourth as failed, so one gallery shows both loaded
// and failed items.
ModRelease gallery_mod() {
    ModRelease r;
    r.id = "marivento.quickpanel";
    r.name = "Быстрая панель";
    r.author = "marivento";
    r.description = "Панель быстрого доступа к коллекциям, настройкам и истории боёв. Открывается одной клавишей и "
                    "запоминает, где её оставили.";
    r.version = "0.11.0";
    r.game_versions = {"1.45.0.0", "1.44.0.0"};
    r.filename = "marivento.quickpanel_0.11.0.mtmod";
    r.artifact = "packages/" + r.filename;
    r.sha256 = sha256_hex("0.11.0");
    r.bytes = 412'345;
    r.tags = {"интерфейс", "панель", "статистика", "коллекции", "горячие клавиши"};
    r.changelog = {"Панель запоминает своё место.", "Новая вкладка истории боёв.", "Исправлено мерцание при смене темы."};
    r.screenshots = {"shot-0.png", "shot-1.png", "shot-2.png", "shot-3.png"};
    r.videos = {Video{.artifact = "clip.mp4", .poster = "poster.png", .title = "Обзор"}};
    return r;
}

// No screenshots or videos; the no-media shots select it.
ModRelease bare_mod() {
    ModRelease r;
    r.id = "marivento.plain";
    r.name = "Простой мод";
    r.description = "Мод без скриншотов и видео.";
    r.version = "1.0.0";
    r.game_versions = {"1.45.0.0"};
    r.sha256 = sha256_hex("plain");
    r.bytes = 1025;
    return r;
}

class DetailPreviewApp : public platform::WindowApp {
public:
    struct Shot {
        const char* theme;
        bool with_media;
        unsigned tab;
    };
    // For each theme: media on tab 0, media on tab 1, and the bare mod on tab 0.
    static constexpr Shot kShots[] = {{"dark", true, 0},  {"dark", true, 1},  {"dark", false, 0},
                                      {"light", true, 0}, {"light", true, 1}, {"light", false, 0}};

    test::PreviewShots shots{.count = std::size(kShots)};
    std::unique_ptr<ManagerApp> app = std::make_unique<ManagerApp>();

    explicit DetailPreviewApp(platform::TextureStore& store) {
        // Both ends of a new job channel are stored in the app before anything is drawn.
        auto channel = JobChannel::make();
        app->job_sender = channel.sender;
        app->job_receiver = std::move(channel.receiver);
        app->textures = std::make_shared<ShellTextures>(store);
        app->options.preview = true;
        app->game_client = GameClient{.root = "/game", .version = "1.45.0.0", .lesta_confirmed = true, .test_client = false};
        app->catalog_view.mods = {gallery_mod(), bare_mod()};
        Installed older{.version = "0.10.2", .game_version = "1.45.0.0",
                        .file = "mods/1.45.0.0/marivento.quickpanel_0.10.2.mtmod", .sha256 = sha256_hex("0.10.2")};
        // The installed copy, 0.10.2, is older than the catalog's 0.11.0.
        app->install_state.installed["marivento.quickpanel"] = older;
        // own_vote is 1, so the vote buttons are drawn with a vote already chosen.
        app->stats_by_mod["marivento.quickpanel"] = Stats{.downloads = 1284, .positive = 61, .negative = 9, .own_vote = 1};
    }

    // As if the downloads had just ended: the upkeep drops the gallery's
    // pictures while another mod is shown.
    void load_pictures() {
        // Hue grows by 50 before each name, giving 50, 100, 150 and 200.
        int hue = 0;
        for (const char* name : {"shot-0.png", "shot-1.png", "shot-2.png", "poster.png"}) {
            hue += 50;
            // A name that already has a texture keeps it, so textures are created only for
            // pictures that are missing, such as those dropped while the bare mod was shown.
            if (app->image_textures.contains(name)) continue;
            const auto px = picture(640, 360, hue);
            app->image_textures[name] = app->textures->create_rgba(name, 640, 360, px);
            app->image_sizes[name] = {640, 360};
        }
        // Set again on every call, so the fourth screenshot always shows as failed.
        app->image_failed["shot-3.png"] = "Сервер не ответил";
    }

    FrameOutput frame(const FrameInput& input) override {
        FrameOutput out;
        out.repaint = true;
        const Shot& shown = kShots[shots.shot];
        // E.g. "detail-preview-dark-tab1.png" or "detail-preview-light-no-media.png".
        const std::string name = fmt::format("detail-preview-{}-{}.png", shown.theme,
                                             shown.with_media ? fmt::format("tab{}", shown.tab) : "no-media");
        if (shots.begin_frame(input, name) == test::PreviewShots::Step::Done) {
            out.close = true;
            return out;
        }
        const Shot& s = kShots[shots.shot];
        const gui_layout::Palette palette = gui_layout::apply_theme(s.theme, {});
        // The bare mod is selected for the no-media shots.
        app->selected_mod = s.with_media ? "marivento.quickpanel" : "marivento.plain";
        app->detail_tab = s.tab;
        if (s.with_media) load_pictures();
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->Pos);
        ImGui::SetNextWindowSize(viewport->Size);
        // ImGui applies the padding and the background colour when Begin runs, so both are pushed
        // just before it and popped right after, and nested widgets keep the default style.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 16));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, gui_layout::to_imvec4(palette.window));
        ImGui::Begin("root", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        // Anything the column asks the shell for is discarded; only out decides repaint, close and
        // capture.
        FrameOutput inner;
        FrameContext context{input, inner};
        show_detail_column(*app, context);
        ImGui::End();
        app->jobs.clear();  // nothing runs in a picture
        out.screenshot = shots.want_screenshot();
        return out;
    }
};

TEST(DetailPreview, DrawsTheColumnInBothThemes) {
    if (test::xvfb_display().empty()) GTEST_SKIP() << "Xvfb is not available";
    // owner outlives run_borrowed_window, so the shots can still be checked after the window
    // closes; the callback fills it through kept.
    std::unique_ptr<DetailPreviewApp>* kept = nullptr;
    std::unique_ptr<DetailPreviewApp> owner;
    kept = &owner;
    auto status = zode::test::run_borrowed_window([&](platform::WindowContext& context) -> Result<platform::WindowApp*> {
        *kept = std::make_unique<DetailPreviewApp>(context.textures);
        return kept->get();
    });
    ASSERT_TRUE(status) << status.error().full_text();
    test::expect_all_written(owner->shots);
}

}  // namespace
}  // namespace zode::gui
