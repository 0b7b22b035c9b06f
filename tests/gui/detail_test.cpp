// The detail column drawn on a headless ImGui: the gallery's arrows, strip and
// preview states (with a player status set by hand), the action chips and
// the vote buttons.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/hash.hpp"
#include "gui/screens.hpp"
#include "gui_layout/elements.hpp"
#include "support/headless_ui.hpp"

namespace zode::gui {
namespace {

namespace gl = gui_layout;
// Draws show_detail_column in a headless ImGui window through Detail, which holds a ManagerApp
// preset with one catalog release, the same release inside a signed repository, a game client on
// kGame and CountingTextures instead of GPU textures. Tests set app fields by hand, draw frames,
// look up element rectangles by path under "detail-scroll/" and click them. They then check the
// app's fields and the jobs the column queued. Many paths are the visible texts themselves, so a
// change of wording in the column also changes what these tests look for.
constexpr const char* kGame = "1.2.3.4";

// Gives out ids 101, 102 and so on from a counter that starts at 100, and records each released id
// in released.
class CountingTextures : public TextureStore {
public:
    TextureId create_rgba(std::string_view, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) override {
        return ++next_;
    }
    void update_rgba(TextureId, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) override {}
    void release(TextureId id) override { released.push_back(id); }
    std::uint32_t max_texture_side() const override { return 4096; }
    std::vector<TextureId> released;

private:
    TextureId next_ = 100;
};

// The version sets the file name and the hash, e.g. "2.0.0" gives "marivento.alpha_2.0.0.mtmod"
// and sha256_hex("2.0.0").
ModRelease mod_release(const std::string& version = "2.0.0") {
    ModRelease r;
    r.id = "marivento.alpha";
    r.name = "Альфа";
    r.author = "marivento";
    r.description = "Описание мода.";
    r.version = version;
    r.game_versions = {kGame};
    r.filename = "marivento.alpha_" + version + ".mtmod";
    r.artifact = "packages/" + r.filename;
    r.sha256 = sha256_hex(version);
    r.bytes = 2048;
    return r;
}

struct Detail {
    std::unique_ptr<ManagerApp> app = std::make_unique<ManagerApp>();
    test::HeadlessUi ui;
    // A 1440×900 window; its height of 900 is what the preview-height test subtracts from.
    platform::FrameInput input{.width = 1440, .height = 900};
    platform::FrameOutput output;

    explicit Detail(ModRelease release) {
        auto channel = JobChannel::make();
        app->job_sender = channel.sender;
        app->job_receiver = std::move(channel.receiver);
        app->textures = std::make_shared<CountingTextures>();
        app->game_client = GameClient{.root = "/game", .version = kGame, .lesta_confirmed = true, .test_client = false};
        app->catalog_view.mods = {release};
        app->selected_mod = release.id;
        SignedRepository repo;
        // The repository holds its own copy of the release; one test resets it to see the column
        // without a repository.
        repo.catalog.mods = {release};
        app->signed_repository = repo;
    }
    // Edits through this reference change the catalog copy that the column draws, not the
    // repository's copy.
    ModRelease& mod() { return app->catalog_view.mods.front(); }
    void draw() {
        FrameContext frame{input, output};
        show_detail_column(*app, frame);
    }
    void frames(int n = 2) {
        // Each call runs n full window frames; most tests draw two before reading rectangles.
        for (int k = 0; k < n; ++k) ui.window_frame([&] { draw(); });
    }
    // Every path is taken relative to the detail column's scroll region.
    bool click(std::string_view path) { return ui.click(fmt::format("detail-scroll/{}", path), [&] { draw(); }); }
    std::optional<gl::ElementRect> find(std::string_view path) {
        return gl::find_element(fmt::format("detail-scroll/{}", path));
    }
    // Names of the FetchImage jobs in queue order; other job kinds are skipped.
    std::vector<std::string> fetched() const {
        std::vector<std::string> out;
        for (const auto& j : app->jobs)
            if (auto* f = std::get_if<job::FetchImage>(&j)) out.push_back(f->name);
        return out;
    }
};

ModRelease with_shots(int n) {
    ModRelease r = mod_release();
    for (int k = 0; k < n; ++k) r.screenshots.push_back(fmt::format("shot-{}.png", k));
    return r;
}

TEST(DetailView, PreviousOnTheFirstShowsTheLastAndStopsTheVideo) {
    Detail d(with_shots(3));
    // Any video playing, even one from elsewhere, must stop once the gallery moves.
    d.app->playing_video = "elsewhere.mp4";
    d.frames();
    // The index wraps both ways: prev from 0 of 3 items gives 2, and next from 2 gives 0.
    ASSERT_TRUE(d.click("media/prev"));
    EXPECT_EQ(d.app->media_index, 2u);
    EXPECT_FALSE(d.app->playing_video);
    ASSERT_TRUE(d.click("media/next"));
    EXPECT_EQ(d.app->media_index, 0u);
    // The mod id is appended straight after "gallery-thumbnails" without a separator.
    ASSERT_TRUE(d.click(fmt::format("gallery-thumbnails{}/thumb/1", d.mod().id)));
    EXPECT_EQ(d.app->media_index, 1u);
}

TEST(DetailView, OneItemHasNoArrowsNorStripAndReserves121) {
    // A tall picture lets the window height decide the preview's height.
    for (int items : {1, 2}) {
        SCOPED_TRACE(items);
        Detail d(with_shots(items));
        // A 30×100 picture is tall enough that its height never limits the preview.
        d.app->image_textures["shot-0.png"] = 7;
        d.app->image_sizes["shot-0.png"] = {30, 100};
        d.frames();
        const auto box = d.find("media/preview");
        ASSERT_TRUE(box);
        // The column starts at the window's top.
        EXPECT_FLOAT_EQ(box->max.y - box->min.y, 900 - (items == 1 ? 121 : 186));
        EXPECT_EQ(d.find("media/prev").has_value(), items > 1);
        EXPECT_EQ(d.find(fmt::format("gallery-thumbnails{}/thumb/0", d.mod().id)).has_value(), items > 1);
    }
}

// The caption under the preview: kind, place and, with a picture, its size;
// a loaded screenshot opens in the viewer, fitted.
TEST(DetailView, TheCaptionNamesTheItemAndOpensALoadedScreenshot) {
    ModRelease r = with_shots(2);
    r.videos = {Video{.artifact = "clip.mp4", .poster = "poster.png", .title = "Клип"}};
    Detail d(r);
    d.app->image_textures["shot-0.png"] = 7;
    d.app->image_sizes["shot-0.png"] = {1920, 1080};
    // The zoom starts unfitted at 2.0, so the click below has to reset fit itself.
    d.app->viewer_zoom = ViewerZoom{false, 2.0};
    d.frames();
    // The video counts as an item, so two screenshots and one video give "/ 3".
    EXPECT_TRUE(d.find("Скриншот · 1 / 3 · 1920×1080"));
    const auto open = d.find("Открыть скриншот");
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->enabled);
    EXPECT_FLOAT_EQ(open->max.x - open->min.x, 164);
    EXPECT_FLOAT_EQ(open->max.y - open->min.y, 32);
    // The 164×32 button sits at the right end of the caption row, in line with the preview's right
    // edge.
    EXPECT_FLOAT_EQ(open->max.x, d.find("media/preview")->max.x) << "at the right end of the row";
    ASSERT_TRUE(d.click("Открыть скриншот"));
    EXPECT_TRUE(d.app->viewer_open);
    EXPECT_TRUE(d.app->viewer_zoom.fit);

    // A screenshot still loading: no size, and nothing to open.
    d.app->viewer_open = false;
    ASSERT_TRUE(d.click("media/next"));
    d.frames(1);
    EXPECT_TRUE(d.find("Скриншот · 2 / 3"));
    ASSERT_TRUE(d.find("Открыть скриншот"));
    EXPECT_FALSE(d.find("Открыть скриншот")->enabled);
    d.click("Открыть скриншот");
    EXPECT_FALSE(d.app->viewer_open);

    // A video shows its poster's size and has no button.
    d.app->image_textures["poster.png"] = 8;
    d.app->image_sizes["poster.png"] = {1280, 720};
    ASSERT_TRUE(d.click("media/next"));
    d.frames(1);
    EXPECT_TRUE(d.find("Видео · 3 / 3 · 1280×720"));
    EXPECT_FALSE(d.find("Открыть скриншот"));
}

TEST(DetailView, WithoutMediaThereIsNoCaption) {
    Detail d(mod_release());
    d.frames();
    for (const auto& path : gl::element_paths()) {
        EXPECT_FALSE(path.find("Скриншот ·") != std::string::npos) << path;
        EXPECT_FALSE(path.find("Открыть скриншот") != std::string::npos) << path;
    }
}

TEST(DetailView, FailedScreenshotRetriesOnAClick) {
    Detail d(with_shots(1));
    d.app->image_failed["shot-0.png"] = "Сбой сети";
    d.frames();
    EXPECT_TRUE(d.find("media/text/Не удалось загрузить скриншот. Нажмите, чтобы повторить."));
    // A failed screenshot is not fetched again on its own; only the click below queues a new
    // FetchImage.
    EXPECT_TRUE(d.fetched().empty());
    ASSERT_TRUE(d.click("media/preview"));
    d.frames(1);
    // The click clears the recorded failure, shows the loading text and queues exactly one fetch.
    EXPECT_FALSE(d.app->image_failed.contains("shot-0.png"));
    EXPECT_TRUE(d.find("media/text/Загружаю скриншот…"));
    EXPECT_EQ(d.fetched(), std::vector<std::string>{"shot-0.png"});
}

TEST(DetailView, WithoutRepositoryVideoChipIsDisabledAndShotsUnavailable) {
    ModRelease r = with_shots(1);
    r.videos = {Video{.artifact = "clip.mp4", .poster = std::nullopt, .title = "Клип"}};
    Detail d(r);
    // Without a repository, the screenshot reads as unavailable and the video chip is disabled, so
    // clicking it does not start preparing.
    d.app->signed_repository.reset();
    d.frames();
    EXPECT_TRUE(d.find("media/text/Скриншот недоступен"));
    ASSERT_TRUE(d.click("media/next"));
    d.frames(1);
    const auto play = d.find("media/play");
    ASSERT_TRUE(play);
    EXPECT_FALSE(play->enabled);
    d.click("media/play");
    EXPECT_FALSE(d.app->video_preparing);
}

TEST(DetailView, PlayerStates) {
    ModRelease r = mod_release();
    r.videos = {Video{.artifact = "clip.mp4", .poster = std::nullopt, .title = "Клип"}};
    Detail d(r);
    d.frames();
    ASSERT_TRUE(d.find("Смотреть видео"));
    ASSERT_TRUE(d.click("media/play"));
    // Play sets the preparing flag and records the artifact as pending.
    EXPECT_TRUE(d.app->video_preparing);
    EXPECT_EQ(d.app->pending_video, "clip.mp4");
    d.frames(1);
    EXPECT_TRUE(d.find("Загружаю видео…"));

    // The player holds the video, no picture yet.
    d.app->video_preparing = false;
    d.app->pending_video.reset();
    d.app->playing_video = "clip.mp4";
    d.frames();
    EXPECT_TRUE(d.find("media/text/Подготавливаю видео…"));
    EXPECT_TRUE(d.app->video_visible);

    // An error on the player status replaces the preparing text and offers a retry.
    d.app->video_status.error = "Поток прерван";
    d.frames();
    EXPECT_TRUE(d.find("media/text/Не удалось воспроизвести видео"));
    EXPECT_TRUE(d.find("Повторить"));
}

TEST(DetailView, NewerReleaseOffersTheUpdateAndRemoval) {
    Detail d(mod_release("2.0.0"));
    // Installed 1.0.0 against catalog 2.0.0, so the main chip offers the update and removal is
    // offered too.
    Installed old{.version = "1.0.0", .game_version = kGame, .file = "mods/1.2.3.4/marivento.alpha_1.0.0.mtmod",
                  .sha256 = sha256_hex("1.0.0")};
    d.app->install_state.installed["marivento.alpha"] = old;
    d.frames();
    EXPECT_TRUE(d.find("detail/Обновить до 2.0.0"));
    EXPECT_TRUE(d.find("detail/remove"));
    ASSERT_TRUE(d.click("detail/main"));
    d.frames(1);
    // Once chosen, the main chip turns into cancelling the choice.
    EXPECT_TRUE(d.find("detail/Отменить выбор"));
    EXPECT_TRUE(d.app->selection.to_install.contains("marivento.alpha"));
}

TEST(DetailView, TwelveScreenshotsAskForTheWindowAndTheVisibleThumbnailsOnly) {
    Detail d(with_shots(12));
    // Starting from the middle of twelve screenshots.
    d.app->media_index = 6;
    std::set<std::string> asked;
    for (int round = 0; round < 4; ++round) {
        d.frames(1);
        for (auto& name : d.fetched()) asked.insert(name);
        // Every download ends at once and fails, so the next ones may start.
        for (auto& name : d.fetched()) d.app->image_failed[name] = "Сбой";
        // The pending set and the job queue are cleared each round, so the next frame can ask for
        // further images.
        d.app->image_pending.clear();
        d.app->jobs.clear();
    }
    // W is 4..8; the strip shows the first thumbnails.
    for (const auto& name : asked) {
        // Each name is "shot-N.png", so the number starts at offset 5; stoi stops at the dot, e.g.
        // "shot-11.png" gives 11.
        const int k = std::stoi(name.substr(5));
        EXPECT_LE(k, 8) << name;
    }
    EXPECT_TRUE(asked.contains("shot-4.png"));
    EXPECT_TRUE(asked.contains("shot-8.png"));
    EXPECT_TRUE(asked.contains("shot-0.png"));
}

// The texts of the detail body that depend on the tab, the release's status
// and the statistics service: each shown exactly in its cases.
TEST(DetailView, TextsChosenByState) {
    const std::string changes = "text/Что нового в 2.0.0";
    const std::string test_note = "text/Тестовая сборка · устанавливается вручную";
    const std::string stats_note = "text/Сервис статистики недоступен; установка модов работает отдельно.";
    struct Case {
        const char* what;
        std::function<void(Detail&)> arrange;
        std::vector<std::string> shown;
    };
    // Each case lists which of the watched texts it must show; every other watched text must be
    // absent.
    const std::vector<Case> cases = {
        {"a release on the description tab", [](Detail&) {}, {}},
        {"the changes tab", [](Detail& d) { d.app->detail_tab = 1; }, {changes}},
        {"the changes tab names the catalog's version, not the installed one",
         [](Detail& d) {
             d.mod().version = "3.1.0";
             d.app->install_state.installed[d.mod().id] =
                 Installed{.version = "2.0.0", .game_version = kGame, .file = "f", .sha256 = sha256_hex("2.0.0")};
             d.app->detail_tab = 1;
         },
         {"text/Что нового в 3.1.0"}},
        {"a test release", [](Detail& d) { d.mod().release_status = ReleaseStatus::Test; }, {test_note}},
        {"a test release with the test channel on",
         [](Detail& d) { d.mod().release_status = ReleaseStatus::Test, d.app->preferences.include_test = true; },
         {test_note}},
        {"statistics unavailable", [](Detail& d) { d.app->stats_error = "Сервер не отвечает"; }, {stats_note}},
        {"statistics unavailable, statistics of earlier kept",
         [](Detail& d) {
             d.app->stats_error = "Сервер не отвечает";
             d.app->stats_by_mod["marivento.alpha"] = Stats{.downloads = 5, .positive = 3, .negative = 1, .own_vote = 0};
         },
         {stats_note}},
        {"all at once",
         [](Detail& d) {
             d.mod().release_status = ReleaseStatus::Test;
             d.app->stats_error = "Сервер не отвечает";
             d.app->detail_tab = 1;
         },
         {changes, test_note, stats_note}},
    };
    // The union of all expected texts; each case checks every one of them, so a text shown in the
    // wrong case fails too.
    std::set<std::string> watched;
    for (const Case& c : cases) watched.insert(c.shown.begin(), c.shown.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModRelease r = mod_release();
        // Each case gets a changelog, so the changes tab has something to list.
        r.changelog = {"Исправлен звук"};
        Detail d(r);
        c.arrange(d);
        d.frames();
        for (const std::string& text : watched) {
            const bool expected = std::ranges::find(c.shown, text) != c.shown.end();
            EXPECT_EQ(d.find(text).has_value(), expected) << text;
        }
    }
}

TEST(DetailView, TheStatisticsNoteShowsTheErrorWhileHovered) {
    Detail d(mod_release());
    d.app->stats_error = "Сервер статистики ответил 503";
    d.frames();
    const auto note = d.find("text/Сервис статистики недоступен; установка модов работает отдельно.");
    ASSERT_TRUE(note);
    // The error text appears only as a tooltip, and only while the note is hovered.
    EXPECT_FALSE(d.find("tooltip/Сервер статистики ответил 503"));
    // The pointer goes 10 pixels inside the note's left edge, at its vertical centre.
    d.ui.move_mouse(ImVec2(note->min.x + 10, note->centre().y));
    d.frames();
    EXPECT_TRUE(d.find("tooltip/Сервер статистики ответил 503"));
}

TEST(DetailView, VoteButtonsDisabledUnlessInstalledOutsidePreviewAndIdle) {
    struct Case {
        const char* name;
        bool installed, preview, loading, enabled;
    };
    // Only an installed mod, outside preview mode and with no statistics request running, enables
    // voting.
    for (const Case& c : {Case{"not installed", false, false, false, false}, Case{"preview", true, true, false, false},
                          Case{"request running", true, false, true, false}, Case{"ready", true, false, false, true}}) {
        SCOPED_TRACE(c.name);
        Detail d(mod_release());
        if (c.installed)
            d.app->install_state.installed["marivento.alpha"] =
                Installed{.version = "2.0.0", .game_version = kGame, .file = "f", .sha256 = sha256_hex("2.0.0")};
        d.app->options.preview = c.preview;
        d.app->stats_loading = c.loading;
        // The current vote is already a like, so clicking like again withdraws it.
        d.app->stats_by_mod["marivento.alpha"] = Stats{.downloads = 5, .positive = 3, .negative = 1, .own_vote = 1};
        d.frames();
        for (const char* id : {"vote/like", "vote/dislike"}) {
            const auto button = d.find(id);
            ASSERT_TRUE(button);
            EXPECT_EQ(button->enabled, c.enabled);
            // Enabled or not, the button tells what a vote does.
            d.ui.move_mouse(button->centre());
            d.frames();
            EXPECT_TRUE(d.find("tooltip/Один голос на установку лаунчера. Нажмите выбранную оценку повторно, чтобы "
                               "убрать её. Голос можно изменить."))
                << id;
        }
        d.click("vote/like");
        // A vote counts as sent only if the last queued job is a SendVote; a disabled button must
        // queue nothing.
        const bool sent = !d.app->jobs.empty() && std::holds_alternative<job::SendVote>(d.app->jobs.back());
        EXPECT_EQ(sent, c.enabled);
        if (sent) {
            EXPECT_EQ(std::get<job::SendVote>(d.app->jobs.back()).value, 0);  // the selected vote withdrawn
        }
    }
}

}  // namespace
}  // namespace zode::gui
