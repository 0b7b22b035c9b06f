// The detail column's decisions: the action chips and what they select, the
// notes, the size text, the gallery's prefetch window and image upkeep, and
// the vote that a click sends.

#include <gtest/gtest.h>

#include "gui/model/detail_model.hpp"
#include "gui/model/spawners.hpp"
#include "support/model_fixture.hpp"

namespace zode::gui {
namespace {

using namespace test;

// Each test gets an app with a game folder and one 2.0.0 release, alpha, in the view.
struct World {
    std::unique_ptr<ManagerApp> app = bare_app();
    ModRelease mod = release("marivento.alpha", "2.0.0");

    World() {
        app->game_client = client();
        app->catalog_view.mods = {mod};
    }
    // Records an install of alpha at the given version with a digest unlike the release's, so the
    // same version reads as another build.
    void install(const std::string& version, const std::string& game_version = kVersion) {
        ModRelease old = mod;
        old.version = version;
        old.sha256 = sha256_hex("old " + version);
        app->install_state.installed[mod.id] = record_of(old, game_version);
    }
};

// Each row sets up one state and checks the main chip's text and flags, then the selection that
// one click leaves.
TEST(DetailActions, OneCasePerRow) {
    struct Case {
        const char* name;
        std::function<void(World&)> make;
        std::string text;
        bool enabled;
        bool update_path;
        // after one click on the main chip
        bool installs;
        bool removes;
    };
    const Case cases[] = {
        {"marked for removal", [](World& w) { w.install("2.0.0"); w.app->selection.to_remove.insert(w.mod.id); },
         "Отменить удаление", true, false, false, false},
        {"chosen", [](World& w) { w.app->selection.to_install.insert(w.mod.id); }, "Отменить выбор", true, false, false, false},
        {"no release for the folder, not present", [](World& w) { w.mod.game_versions = {kOtherVersion}; },
         "Ожидает адаптации", false, false, false, false},
        {"no release for the folder, installed", [](World& w) { w.mod.game_versions = {kOtherVersion}; w.install("2.0.0"); },
         "Удалить мод", true, false, false, true},
        {"not present", [](World&) {}, "Выбрать мод", true, false, true, false},
        {"manually copied", [](World& w) { w.install("2.0.0"); w.app->install_state.manual_ids.insert(w.mod.id); },
         "Учесть установленный", true, true, true, false},
        {"pending", [](World& w) { w.app->install_state.pending[w.mod.id] = record_of(w.mod); },
         "Восстановить мод", true, true, true, false},
        {"older version installed", [](World& w) { w.install("1.0.0"); }, "Обновить до 2.0.0", true, true, true, false},
        {"same version, other build", [](World& w) { w.install("2.0.0"); }, "Установить новую сборку", true, true, true, false},
        {"same version, other game version", [](World& w) {
             // The exact release is recorded for the other game version, so only the game version
             // differs.
             w.app->install_state.installed[w.mod.id] = record_of(w.mod, kOtherVersion);
         }, "Переустановить мод", true, true, true, false},
        {"up to date", [](World& w) { w.app->install_state.installed[w.mod.id] = record_of(w.mod); },
         "Удалить мод", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        c.make(w);
        // The view is refreshed because make may have changed w.mod after the constructor copied
        // it.
        w.app->catalog_view.mods = {w.mod};
        // Seeded so the update path can show that it forgets them.
        w.app->removal_choices[w.mod.id] = {"configs"};
        const ModActions actions = mod_actions(*w.app, w.mod);
        EXPECT_EQ(actions.main_text, c.text);
        EXPECT_EQ(actions.main_enabled, c.enabled);
        EXPECT_EQ(actions.update_path, c.update_path);
        // A disabled chip is not clicked.
        if (!c.enabled) continue;
        const bool was_chosen = w.app->selection.to_install.contains(w.mod.id);
        click_main_action(*w.app, w.mod);
        // Clicking a chosen mod only cancels the choice.
        if (was_chosen) {
            EXPECT_FALSE(w.app->selection.to_install.contains(w.mod.id));
            continue;
        }
        EXPECT_EQ(w.app->selection.to_install.contains(w.mod.id), c.installs);
        EXPECT_EQ(w.app->selection.to_remove.contains(w.mod.id), c.removes);
        // The update path forgets the data choices of an earlier removal.
        if (c.update_path) {
            EXPECT_FALSE(w.app->removal_choices.contains(w.mod.id));
        }
    }
}

// On the update path, the remove chip replaces the install choice with a removal.
TEST(DetailActions, UpdatePathSecondChipMarksForRemovalAndBusyDisablesBoth) {
    World w;
    w.install("1.0.0");
    click_main_action(*w.app, w.mod);
    EXPECT_EQ(mod_actions(*w.app, w.mod).main_text, "Отменить выбор");
    click_remove_action(*w.app, w.mod);
    EXPECT_TRUE(w.app->selection.to_remove.contains(w.mod.id));
    EXPECT_FALSE(w.app->selection.to_install.contains(w.mod.id));
    EXPECT_EQ(mod_actions(*w.app, w.mod).main_text, "Отменить удаление");

    w.app->busy = true;
    const ModActions busy = mod_actions(*w.app, w.mod);
    EXPECT_FALSE(busy.main_enabled);
    EXPECT_FALSE(busy.remove_enabled);
    // Kept so the test can show that a click while busy leaves the selection as it was.
    const ModSelection before = w.app->selection;
    click_main_action(*w.app, w.mod);
    EXPECT_EQ(w.app->selection, before);
}

TEST(DetailNotes, Compatibility) {
    World local;
    local.app->local_only_ids.insert(local.mod.id);
    local.install("2.0.0");
    EXPECT_EQ(compatibility_notes(*local.app, local.mod).warning,
              "Локальная установка: доступного выпуска в каталоге нет. Данные сохраняются при удалении.");

    World other;
    // Neither version is the open one, and the note lists them in the release's order.
    other.mod.game_versions = {kOtherVersion, "1.0.0.0"};
    other.install("2.0.0");
    const auto notes = compatibility_notes(*other.app, other.mod);
    EXPECT_EQ(notes.warning, "Для выбранной версии игры пока нет совместимого выпуска.");
    EXPECT_EQ(notes.game_versions, "Версии игры: 1.2.3.3, 1.0.0.0");
    EXPECT_FALSE(notes.test_release);

    World test_release;
    test_release.mod.release_status = ReleaseStatus::Test;
    test_release.install("2.0.0");
    const auto test_notes = compatibility_notes(*test_release.app, test_release.mod);
    EXPECT_EQ(test_notes.warning, "Тестовый канал выключен в лаунчере разработчика.");
    EXPECT_TRUE(test_notes.test_release);

    // A mod that is not there has nothing to warn about.
    World absent;
    absent.mod.game_versions = {kOtherVersion};
    // Warnings about compatibility are given only for a mod that is present.
    EXPECT_FALSE(compatibility_notes(*absent.app, absent.mod).warning);
}

// Sizes are rounded up to whole KiB: 1025 bytes gives 2 КБ, and zero gives no size part at all.
TEST(DetailMeta, SizeInKibRoundedUp) {
    EXPECT_EQ(size_part(1), "  ·  1 КБ");
    EXPECT_EQ(size_part(1024), "  ·  1 КБ");
    EXPECT_EQ(size_part(1025), "  ·  2 КБ");
    EXPECT_EQ(size_part(0), "");
    ModRelease r = release("marivento.alpha");
    r.author.clear();
    r.bytes = 0;
    // A missing author gets fixed wording, and a zero size adds nothing after the version.
    EXPECT_EQ(meta_line(r), "Автор не указан  ·  v1.0.0");
}

// The window is half-open, at most five images wide, centred on i and pushed inside 0..n. For n=12
// and i=6 it is 4..9, and for i=11 it is 7..12.
TEST(DetailGallery, PrefetchWindow) {
    struct Case {
        std::size_t n, i;
        IndexRange w;
    };
    for (const Case& c : {Case{1, 0, {0, 1}}, Case{3, 2, {0, 3}}, Case{12, 0, {0, 5}}, Case{12, 6, {4, 9}},
                          Case{12, 11, {7, 12}}}) {
        SCOPED_TRACE(testing::Message() << c.n << "/" << c.i);
        EXPECT_EQ(prefetch_window(c.n, c.i), c.w);
    }
}

TEST(DetailGallery, MediaIndexIsClamped) {
    World w;
    w.mod.screenshots = {"a.png", "b.png"};
    w.app->media_index = 7;
    clamp_media_index(*w.app, w.mod);
    EXPECT_EQ(w.app->media_index, 1u);
    w.mod.screenshots.clear();
    clamp_media_index(*w.app, w.mod);
    EXPECT_EQ(w.app->media_index, 0u);
}

TEST(DetailGallery, UpkeepKeepsCardIconsAndTheWindowAndDropsTheRest) {
    World w;
    // Twelve screenshots, so a window around index 6 leaves both ends out.
    for (int k = 0; k < 12; ++k) w.mod.screenshots.push_back(fmt::format("shot-{}.png", k));
    w.mod.videos = {Video{.artifact = "clip.mp4", .poster = "poster.png", .title = "Клип"}};
    ModRelease card = release("marivento.beta");
    card.icon = "beta-icon.png";
    w.app->catalog_view.mods = {w.mod, card};
    w.app->signed_repository = repository_with({w.mod, card});
    auto& textures = static_cast<FakeTextures&>(*w.app->textures);
    // Preloads a card icon, two shots outside the window and an image of no shown mod.
    for (const char* name : {"beta-icon.png", "shot-0.png", "shot-11.png", "other-mod.png"})
        w.app->image_textures[name] = textures.create_rgba(name, 1, 1, {});
    w.app->image_wanted = {"other-mod.png"};
    w.app->media_index = 6;

    image_upkeep_before(*w.app, w.mod);
    // The old wish list is replaced by the window around index 6.
    EXPECT_EQ(w.app->image_wanted, (std::set<std::string>{"shot-4.png", "shot-5.png", "shot-6.png", "shot-7.png", "shot-8.png"}));
    std::set<std::string> kept;
    for (auto& [name, id] : w.app->image_textures) kept.insert(name);
    // Only the icon of a listed card survives. The two distant shots and the stray image are
    // released.
    EXPECT_EQ(kept, (std::set<std::string>{"beta-icon.png"}));
    EXPECT_EQ(textures.released.size(), 3u);
    // At most four downloads at a time.
    EXPECT_EQ(count_jobs<job::FetchImage>(*w.app), kMaxImagesPending);

    // The thumbnails on screen join the window in the second round.
    image_upkeep_after(*w.app, w.mod, {"shot-0.png"});
    // The visible thumbnail joins the five window shots, giving six.
    EXPECT_TRUE(w.app->image_wanted.contains("shot-0.png"));
    EXPECT_EQ(w.app->image_wanted.size(), 6u);
}

// The first argument is the clicked button and the second the current vote: clicking the vote
// already cast sends 0, and any other click sends the button.
TEST(DetailVotes, SelectedButtonWithdraws) {
    EXPECT_EQ(vote_to_send(1, 1), 0);
    EXPECT_EQ(vote_to_send(-1, 1), -1);
    EXPECT_EQ(vote_to_send(-1, -1), 0);
    EXPECT_EQ(vote_to_send(1, 0), 1);
}

// A vote is sent only for an installed mod, outside preview, and while no stats request is
// running.
TEST(DetailVotes, RefusedWhenNotInstalledInPreviewOrWhileLoading) {
    World w;
    click_vote(*w.app, w.mod.id, 1, 0);
    EXPECT_EQ(count_jobs<job::SendVote>(*w.app), 0u);
    w.install("2.0.0");
    w.app->options.preview = true;
    click_vote(*w.app, w.mod.id, 1, 0);
    EXPECT_EQ(count_jobs<job::SendVote>(*w.app), 0u);
    w.app->options.preview = false;
    w.app->stats_loading = true;
    click_vote(*w.app, w.mod.id, 1, 0);
    EXPECT_EQ(count_jobs<job::SendVote>(*w.app), 0u);
    w.app->stats_loading = false;
    // The current vote is 1 and the click is 1, so the job withdraws the vote and sends 0.
    click_vote(*w.app, w.mod.id, 1, 1);
    ASSERT_NE(last_job<job::SendVote>(*w.app), nullptr);
    EXPECT_EQ(last_job<job::SendVote>(*w.app)->value, 0);
    // Sending marks the stats as loading, so a second click is refused until the answer comes.
    EXPECT_TRUE(w.app->stats_loading);
}

}  // namespace
}  // namespace zode::gui
