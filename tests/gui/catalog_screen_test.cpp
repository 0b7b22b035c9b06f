// The catalog screen driven through a headless ImGui: clicks go to the
// registered elements, states come from the model's own operations.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/model/catalog_cards.hpp"
#include "gui/model/catalog_view.hpp"
#include "gui/screens.hpp"
#include "gui_layout/elements.hpp"
#include "gui_layout/theme.hpp"
#include "support/headless_ui.hpp"
#include "support/model_fixture.hpp"

namespace zode::gui {
namespace {

using gui_layout::find_element;
using test::client;
using test::record_of;
using test::release;
using test::repository_with;

ModRelease tagged(const std::string& id, std::vector<std::string> tags) {
    ModRelease r = release(id);
    r.tags = std::move(tags);
    return r;
}

// An application with a folder open and the given catalog.
std::unique_ptr<ManagerApp> app_with(std::vector<ModRelease> mods) {
    auto app = test::bare_app();
    app->game_client = client();
    app->signed_repository = repository_with(std::move(mods));
    rebuild_catalog_view(*app);
    return app;
}

struct CatalogHarness {
    explicit CatalogHarness(ManagerApp& app, ImVec2 size = ImVec2(1200, 800)) : app(app), ui(size) {}
    ManagerApp& app;
    zode::test::HeadlessUi ui;
    platform::FrameInput input;
    platform::FrameOutput output;

    std::function<void()> draw() {
        return [this] {
            gui_layout::apply_theme("dark", {});
            FrameContext frame{input, output};
            show_catalog_screen(app, frame);
        };
    }
    void frame() { ui.window_frame(draw()); }
    bool click(std::string_view path) { return ui.click(path, draw()); }
    // The pointer somewhere that holds no widget.
    void rest_pointer() {
        ui.move_mouse(ImVec2(5, 790));
        frame();
    }
};

std::vector<std::string> card_paths() {
    std::vector<std::string> cards;
    for (const auto& path : gui_layout::element_paths())
        if (path.starts_with("card/")) cards.push_back(path);
    return cards;
}

// Whether a vertex of that exact colour lies inside the rectangle.
bool colour_in(ImDrawData* data, ImVec2 min, ImVec2 max, ImU32 colour) {
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.col == colour && v.pos.x >= min.x && v.pos.x <= max.x && v.pos.y >= min.y && v.pos.y <= max.y)
                return true;
    return false;
}

bool texture_drawn(ImDrawData* data, ImTextureID texture) {
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer)
            if (cmd.TextureId == texture && cmd.ElemCount > 0) return true;
    return false;
}

TEST(CatalogScreen, SearchMatchingNothingEmptiesTheListAndTheSelection) {
    auto app = app_with({release("marivento.alpha"), release("marivento.beta")});
    CatalogHarness screen(*app);
    screen.frame();
    EXPECT_EQ(card_paths().size(), 2u);
    ASSERT_EQ(app->selected_mod, "marivento.alpha");

    ASSERT_TRUE(screen.click("search"));
    screen.ui.type("нет такого");
    screen.frame();
    screen.frame();
    EXPECT_EQ(app->search_text, "нет такого");
    EXPECT_TRUE(card_paths().empty());
    EXPECT_STREQ(empty_list_text(*app), "По вашему запросу ничего не найдено.");
    EXPECT_EQ(app->selected_mod, "");
}

// Whatever changes the visible list, the selection is on it (or empty with
// it) by the end of every frame: typing, clearing, the filter chips, a card's
// tag chip and the detail's tag buttons.
TEST(CatalogScreen, TheSelectionFollowsTheVisibleListInEveryFrame) {
    auto app = app_with({tagged("marivento.alpha", {"Бой"}), tagged("marivento.beta", {"Ангар"}),
                         tagged("marivento.gamma", {"Бой"})});
    app->install_state.installed["marivento.gamma"] = record_of(app->catalog_view.mods[2]);
    rebuild_catalog_view(*app);
    CatalogHarness screen(*app);
    std::vector<std::string> broken;
    int frames = 0;
    auto draw = [&] {
        screen.draw()();
        ++frames;
        // The list as the user sees it, worked out apart from the screen.
        std::vector<std::string> visible;
        for (const ModRelease& mod : app->catalog_view.mods)
            if (matches_search(*app, mod)) visible.push_back(mod.id);
        const bool holds = visible.empty() ? app->selected_mod.empty()
                                           : std::ranges::find(visible, app->selected_mod) != visible.end();
        if (!holds)
            broken.push_back(fmt::format("frame {}: «{}» selected, search «{}», filter {}", frames, app->selected_mod,
                                         app->search_text, static_cast<int>(app->list_filter)));
    };
    auto frame = [&] { screen.ui.window_frame(draw); };
    auto click = [&](std::string_view path) {
        EXPECT_TRUE(screen.ui.click(path, draw)) << path;
        screen.ui.move_mouse(ImVec2(5, 790));
        frame();
    };
    auto clear_search = [&] {
        for (std::size_t n = app->search_text.size(); n > 0; --n) screen.ui.press_key(ImGuiKey_Backspace, draw);
    };

    frame();
    EXPECT_EQ(app->selected_mod, "marivento.alpha");
    click("search");
    screen.ui.type("beta");
    frame();
    EXPECT_EQ(app->selected_mod, "marivento.beta");
    clear_search();
    EXPECT_EQ(app->search_text, "");
    EXPECT_EQ(app->selected_mod, "marivento.beta") << "still listed, so kept";
    screen.ui.type("нет такого");
    frame();
    EXPECT_EQ(app->selected_mod, "");
    clear_search();
    EXPECT_EQ(app->selected_mod, "marivento.alpha");

    click("filter/1");  // installed
    EXPECT_EQ(app->selected_mod, "marivento.gamma");
    click("filter/3");  // not installed
    EXPECT_EQ(app->selected_mod, "marivento.alpha");
    click("card/marivento.beta");
    EXPECT_EQ(app->selected_mod, "marivento.beta");
    click("tag/marivento.alpha/Бой");
    EXPECT_EQ(app->search_text, "#Бой");
    EXPECT_EQ(app->selected_mod, "marivento.alpha");
    click("filter/0");
    click("card/marivento.gamma");
    click("detail-scroll/dtag/Бой");
    EXPECT_EQ(app->selected_mod, "marivento.gamma");
    click("search");
    clear_search();
    screen.ui.type("gamma");
    frame();
    click("filter/3");
    EXPECT_EQ(app->selected_mod, "");
    EXPECT_EQ(broken, std::vector<std::string>{});
}

TEST(CatalogScreen, TagChipSearchesTheTagAndHighlightsItOnEveryCard) {
    auto app = app_with({tagged("marivento.alpha", {"Бой", "Ангар"}), tagged("marivento.beta", {"Бой"}),
                         release("marivento.gamma")});
    select_mod(*app, "marivento.beta");
    CatalogHarness screen(*app);
    screen.frame();
    ASSERT_TRUE(screen.click("tag/marivento.alpha/Бой"));
    EXPECT_EQ(app->search_text, "#Бой");
    EXPECT_EQ(app->selected_mod, "marivento.beta") << "a tag chip never selects its card";

    screen.rest_pointer();
    EXPECT_EQ(card_paths().size(), 2u);
    const ImU32 lit = gui_layout::to_imu32(gui_layout::scaled(gui_layout::kDarkPalette.info, 0.22f));
    for (const char* path : {"tag/marivento.alpha/Бой", "tag/marivento.beta/Бой"}) {
        auto chip = find_element(path);
        ASSERT_TRUE(chip) << path;
        EXPECT_TRUE(colour_in(screen.ui.draw_data(), chip->min, chip->max, lit)) << path;
    }
    auto other = find_element("tag/marivento.alpha/Ангар");
    ASSERT_TRUE(other);
    EXPECT_FALSE(colour_in(screen.ui.draw_data(), other->min, other->max, lit));
}

TEST(CatalogScreen, ThreeTagsOnANarrowColumnGiveTwoChipsAndAPopupWithAll) {
    auto app = app_with({tagged("marivento.alpha", {"Бой", "Ангар", "Музыка"})});
    select_mod(*app, "");
    // 1000 points wide: the card column has its least width, 310.
    CatalogHarness screen(*app, ImVec2(1000, 800));
    screen.frame();
    EXPECT_TRUE(find_element("tag/marivento.alpha/Бой"));
    EXPECT_TRUE(find_element("tag/marivento.alpha/Ангар"));
    EXPECT_FALSE(find_element("tag/marivento.alpha/Музыка"));
    ASSERT_TRUE(find_element("more-tags/marivento.alpha"));
    auto cards = find_element("cards");
    ASSERT_TRUE(cards);
    EXPECT_FLOAT_EQ(cards->max.x - cards->min.x, 310);

    ASSERT_TRUE(screen.click("more-tags/marivento.alpha"));
    screen.frame();
    EXPECT_TRUE(find_element("more-tags/marivento.alpha/Бой"));
    ASSERT_TRUE(screen.click("more-tags/marivento.alpha/Музыка"));
    EXPECT_EQ(app->search_text, "#Музыка");
    screen.frame();
    EXPECT_FALSE(find_element("more-tags/marivento.alpha/Бой")) << "the popup closes after a choice";
}

TEST(CatalogScreen, MarkButtonsIgnoreClicksWhileBusyButCardsStillSelect) {
    auto app = app_with({release("marivento.alpha"), release("marivento.beta")});
    app->busy = true;
    CatalogHarness screen(*app);
    screen.frame();
    auto mark = find_element("mark/marivento.alpha");
    ASSERT_TRUE(mark);
    EXPECT_FALSE(mark->enabled);
    screen.click("mark/marivento.alpha");
    EXPECT_TRUE(app->selection.to_install.empty());

    ASSERT_TRUE(screen.click("card/marivento.beta"));
    EXPECT_EQ(app->selected_mod, "marivento.beta");

    app->busy = false;
    screen.frame();
    ASSERT_TRUE(screen.click("mark/marivento.alpha"));
    EXPECT_TRUE(app->selection.to_install.contains("marivento.alpha"));
    EXPECT_EQ(app->selected_mod, "marivento.alpha") << "a mark click also shows the mod";
}

TEST(CatalogScreen, LocalOnlyCardCanBeMarkedForRemoval) {
    auto app = test::bare_app();
    app->game_client = client();
    app->signed_repository = repository_with({release("marivento.alpha")});
    app->install_state.installed["marivento.local"] = record_of(release("marivento.local"));
    rebuild_catalog_view(*app);
    ASSERT_TRUE(app->local_only_ids.contains("marivento.local"));
    const ModRelease* local = &app->catalog_view.mods.back();
    EXPECT_EQ(card_badge(*app, *local).text, "Установлен · локально");

    CatalogHarness screen(*app);
    screen.frame();
    ASSERT_TRUE(screen.click("mark/marivento.local"));
    EXPECT_TRUE(app->selection.to_remove.contains("marivento.local"));
    EXPECT_EQ(card_badge(*app, app->catalog_view.mods.back()).text, "Будет удалён");
}

// The paths of the last frame that start with `prefix`.
std::vector<std::string> paths_under(std::string_view prefix) {
    std::vector<std::string> found;
    for (const auto& path : gui_layout::element_paths())
        if (path.starts_with(prefix)) found.push_back(path);
    return found;
}

struct CatalogTextCase {
    const char* what;
    std::function<void(ManagerApp&)> arrange;
    const char* empty_list;            // none: the list shows cards
    std::vector<std::string> header;  // the state label, then the spinner while checking
};

// What the screen says of the catalog: the empty list's text, first row of
// its table that holds (and the rows that outrank one another), and the
// header's state label with the spinner while the catalog is checked.
TEST(CatalogScreen, TextsChosenByState) {
    const ModRelease alpha = release("marivento.alpha");
    const ModRelease notifier = release(std::string(ServiceModIds::notifier));
    const auto catalog = [](ManagerApp& a, std::vector<ModRelease> mods) {
        a.signed_repository = repository_with(std::move(mods));
    };
    const std::string checking = "Проверяю обновления…", spinner = "spinner", failed = "Каталог недоступен",
                      verified = "Каталог проверен", preview = "Предпросмотр";
    const std::vector<CatalogTextCase> cases = {
        {"nothing loaded while the refresh runs", [](ManagerApp& a) { a.catalog_checking = true; }, "Загружаю каталог…",
         {checking, spinner}},
        {"the refresh runs over an empty catalog", [&](ManagerApp& a) { catalog(a, {}), a.catalog_checking = true; },
         "Загружаю каталог…", {checking, spinner}},
        {"no catalog and no refresh running", [](ManagerApp&) {},
         "Не удалось загрузить каталог. Попробуйте открыть приложение позже.", {failed}},
        {"a catalog without mods", [&](ManagerApp& a) { catalog(a, {}); }, "Каталог подключён. Моды ещё не опубликованы.",
         {verified}},
        {"a catalog without mods outranks the search", [&](ManagerApp& a) { catalog(a, {}), a.search_text = "альфа"; },
         "Каталог подключён. Моды ещё не опубликованы.", {verified}},
        {"a search that matches nothing", [&](ManagerApp& a) { catalog(a, {alpha}), a.search_text = "нет такого"; },
         "По вашему запросу ничего не найдено.", {verified}},
        {"without a catalog the local mods are searched",
         [&](ManagerApp& a) {
             a.install_state.installed["marivento.local"] = record_of(release("marivento.local"));
             a.search_text = "нет такого";
         },
         "По вашему запросу ничего не найдено.", {failed}},
        {"the search outranks the filter",
         [&](ManagerApp& a) { catalog(a, {alpha}), a.search_text = "нет такого", a.list_filter = ListFilter::Installed; },
         "По вашему запросу ничего не найдено.", {verified}},
        {"only the service mod, every mod listed", [&](ManagerApp& a) { catalog(a, {notifier}); }, "Моды не найдены.",
         {verified}},
        {"a search of blanks is no search", [&](ManagerApp& a) { catalog(a, {notifier}), a.search_text = "  \t "; },
         "Моды не найдены.", {verified}},
        {"installed ones listed, none installed",
         [&](ManagerApp& a) { catalog(a, {alpha}), a.list_filter = ListFilter::Installed; }, "Установленных модов пока нет.",
         {verified}},
        {"updates listed, the installed mod current",
         [&](ManagerApp& a) {
             catalog(a, {alpha}), a.install_state.installed[alpha.id] = record_of(alpha), a.list_filter = ListFilter::Updates;
         },
         "Обновлений модов нет.", {verified}},
        {"not installed ones listed, every mod installed",
         [&](ManagerApp& a) {
             catalog(a, {alpha}), a.install_state.installed[alpha.id] = record_of(alpha),
                 a.list_filter = ListFilter::NotInstalled;
         },
         "Все моды уже установлены.", {verified}},
        {"a verified catalog listing a mod", [&](ManagerApp& a) { catalog(a, {alpha}); }, nullptr, {verified}},
        {"a loaded catalog checked again", [&](ManagerApp& a) { catalog(a, {alpha}), a.catalog_checking = true; }, nullptr,
         {checking, spinner}},
        {"preview", [&](ManagerApp& a) { catalog(a, {alpha}), a.options.preview = true; }, nullptr, {preview}},
        {"preview while checking",
         [&](ManagerApp& a) { catalog(a, {alpha}), a.options.preview = true, a.catalog_checking = true; }, nullptr,
         {preview, spinner}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto app = test::bare_app();
        app->game_client = client();
        c.arrange(*app);
        rebuild_catalog_view(*app);
        CatalogHarness screen(*app);
        screen.frame();
        screen.frame();
        EXPECT_EQ(card_paths().empty(), c.empty_list != nullptr);
        std::vector<std::string> empty_list;
        if (c.empty_list) empty_list.push_back(fmt::format("empty-list/{}", c.empty_list));
        EXPECT_EQ(paths_under("empty-list/"), empty_list);
        std::vector<std::string> header;
        for (const auto& part : c.header) header.push_back("catalog-state/" + part);
        EXPECT_EQ(paths_under("catalog-state/"), header);
    }
}

// The hover texts of a card's tag chips, its "+N" button, the buttons of the
// popup it opens and the detail's tag buttons: each alone while hovered.
TEST(CatalogScreen, TagHoverTexts) {
    struct Case {
        const char* hovered;
        const char* open_first;  // a button clicked before, or none
        const char* tooltip;
    };
    const Case cases[] = {
        {"tag/marivento.alpha/Бой", nullptr, "tooltip/Показать моды с тегом «Бой»"},
        {"tag/marivento.alpha/Ангар", nullptr, "tooltip/Показать моды с тегом «Ангар»"},
        {"more-tags/marivento.alpha", nullptr, "tooltip/Показать все теги мода"},
        {"more-tags/marivento.alpha/Музыка", "more-tags/marivento.alpha", "tooltip/Показать моды с этим тегом"},
        {"detail-scroll/dtag/Музыка", nullptr, "detail-scroll/tooltip/Показать моды с тегом «Музыка»"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hovered);
        auto app = app_with({tagged("marivento.alpha", {"Бой", "Ангар", "Музыка"})});
        // The card column at its least width: two chips and "+1".
        CatalogHarness screen(*app, ImVec2(1000, 800));
        screen.rest_pointer();
        EXPECT_TRUE(paths_under("tooltip/").empty());
        if (c.open_first) {
            ASSERT_TRUE(screen.click(c.open_first));
            screen.frame();
        }
        auto target = find_element(c.hovered);
        ASSERT_TRUE(target);
        screen.ui.move_mouse(target->centre());
        screen.frame();
        screen.frame();
        std::vector<std::string> tooltips;
        for (const auto& path : gui_layout::element_paths())
            if (path.find("tooltip/") != std::string::npos) tooltips.push_back(path);
        EXPECT_EQ(tooltips, std::vector<std::string>{c.tooltip});
        EXPECT_EQ(app->search_text, "") << "hovering searches nothing";
    }
}

std::unique_ptr<ManagerApp> app_with_icons(int count) {
    std::vector<ModRelease> mods;
    for (int i = 0; i < count; ++i) {
        ModRelease r = release(fmt::format("marivento.mod{:02}", i));
        r.icon = fmt::format("icons/{:02}.png", i);
        mods.push_back(std::move(r));
    }
    return app_with(std::move(mods));
}

std::vector<std::string> fetched(const ManagerApp& app) {
    std::vector<std::string> names;
    for (const auto& job : app.jobs)
        if (auto fetch = std::get_if<job::FetchImage>(&job)) names.push_back(fetch->name);
    return names;
}

TEST(CatalogScreen, IconsAreAskedOnlyForCardsInViewFourAtMost) {
    // 300 points high: the list shows two cards of twenty.
    auto shallow = app_with_icons(20);
    {
        CatalogHarness screen(*shallow, ImVec2(1200, 300));
        screen.frame();
        screen.frame();
    }
    EXPECT_EQ(fetched(*shallow), (std::vector<std::string>{"icons/00.png", "icons/01.png"}));

    auto tall = app_with_icons(20);
    {
        CatalogHarness screen(*tall, ImVec2(1200, 1400));
        screen.frame();
        screen.frame();
    }
    EXPECT_EQ(fetched(*tall), (std::vector<std::string>{"icons/00.png", "icons/01.png", "icons/02.png", "icons/03.png"}));
}

TEST(CatalogScreen, LoadedIconReplacesTheDrawnOne) {
    auto app = app_with_icons(1);
    constexpr TextureId kTexture = 77;
    app->image_textures["icons/00.png"] = kTexture;
    app->image_sizes["icons/00.png"] = {100, 50};
    CatalogHarness screen(*app);
    screen.frame();
    EXPECT_TRUE(texture_drawn(screen.ui.draw_data(), reinterpret_cast<ImTextureID>(kTexture)));
    EXPECT_TRUE(fetched(*app).empty());
    auto card = find_element("card/marivento.mod00");
    ASSERT_TRUE(card);
    // The drawn icon's background would fill the square around (L + 40, middle).
    const ImVec2 centre(card->min.x + 40, card->centre().y);
    const ImU32 background = gui_layout::to_imu32(gui_layout::scaled(gui_layout::kDarkPalette.info, 0.12f));
    EXPECT_FALSE(colour_in(screen.ui.draw_data(), ImVec2(centre.x - 21, centre.y - 21),
                           ImVec2(centre.x + 21, centre.y + 21), background));

    app->image_textures.clear();
    screen.frame();
    EXPECT_TRUE(colour_in(screen.ui.draw_data(), ImVec2(centre.x - 21, centre.y - 21),
                          ImVec2(centre.x + 21, centre.y + 21), background));
}

// The state badge, one case per row of its table, first row first.
struct BadgeCase {
    const char* what;
    std::function<void(ManagerApp&, ModRelease&)> arrange;
    CardBadge expected;
};

void install(ManagerApp& app, const ModRelease& r, const std::string& version, const std::string& game = test::kVersion) {
    ModRelease older = r;
    older.version = version;
    app.install_state.installed[r.id] = record_of(older, game);
}

TEST(CardBadge, FirstMatchingRowOfTheTable) {
    const std::vector<BadgeCase> cases = {
        {"marked for removal",
         [](ManagerApp& a, ModRelease& r) { install(a, r, r.version), a.selection.to_remove.insert(r.id); },
         {"Будет удалён", CardTone::Danger}},
        {"update chosen for an installed mod",
         [](ManagerApp& a, ModRelease& r) { install(a, r, "0.9.0"), a.selection.to_install.insert(r.id); },
         {"Обновление выбрано", CardTone::Accent}},
        {"chosen for installation", [](ManagerApp& a, ModRelease& r) { a.selection.to_install.insert(r.id); },
         {"Будет установлен", CardTone::Accent}},
        {"local and adopted by hand",
         [](ManagerApp& a, ModRelease& r) {
             a.local_only_ids.insert(r.id), install(a, r, r.version), a.install_state.manual_ids.insert(r.id);
         },
         {"Установлен вручную · локально", CardTone::Info}},
        {"local", [](ManagerApp& a, ModRelease& r) { a.local_only_ids.insert(r.id), install(a, r, r.version); },
         {"Установлен · локально", CardTone::Info}},
        {"local test release",
         [](ManagerApp& a, ModRelease& r) {
             a.local_only_ids.insert(r.id), r.release_status = ReleaseStatus::Test;
         },
         {"Установлен · тестовый выпуск", CardTone::Info}},
        {"newer release", [](ManagerApp& a, ModRelease& r) { install(a, r, "0.9.0"); },
         {"Обновление до 1.0.0", CardTone::Accent}},
        {"installed for another game version", [](ManagerApp& a, ModRelease& r) { install(a, r, r.version, test::kOtherVersion); },
         {"Нужна переустановка", CardTone::Accent}},
        {"pending from another game version: its own record is read",
         [](ManagerApp& a, ModRelease& r) { a.install_state.pending[r.id] = record_of(r, test::kOtherVersion); },
         {"Нужна переустановка", CardTone::Accent}},
        {"same version, another build",
         [](ManagerApp& a, ModRelease& r) {
             install(a, r, r.version);
             a.install_state.installed[r.id].sha256 = sha256_hex("other build");
         },
         {"Новая сборка v1.0.0", CardTone::Accent}},
        {"pending for this game version",
         [](ManagerApp& a, ModRelease& r) { a.install_state.pending[r.id] = record_of(r); },
         {"Новая сборка v1.0.0", CardTone::Accent}},
        {"adopted by hand, current",
         [](ManagerApp& a, ModRelease& r) { install(a, r, r.version), a.install_state.manual_ids.insert(r.id); },
         {"Установлен вручную", CardTone::Info}},
        {"not installed", [](ManagerApp&, ModRelease&) {}, {"Не установлен", CardTone::Muted}},
        {"installed, current", [](ManagerApp& a, ModRelease& r) { install(a, r, r.version); },
         {"Установлен", CardTone::Info}},
        {"no release for the folder's game version",
         [](ManagerApp&, ModRelease& r) { r.game_versions = {test::kOtherVersion}; },
         {"Для другой версии игры", CardTone::Danger}},
        {"test release without the test channel",
         [](ManagerApp&, ModRelease& r) { r.release_status = ReleaseStatus::Test; },
         {"Тестовый канал выключен", CardTone::Muted}},
    };
    for (const auto& c : cases) {
        auto app = test::bare_app();
        app->game_client = client();
        ModRelease r = release("marivento.alpha");
        c.arrange(*app, r);
        EXPECT_EQ(card_badge(*app, r), c.expected) << c.what;
    }
}

struct HoverCase {
    const char* what;
    std::function<void(ManagerApp&, ModRelease&)> arrange;
    const char* expected;
};

TEST(MarkButton, HoverTextFirstMatchingRow) {
    const std::vector<HoverCase> cases = {
        {"pending", [](ManagerApp& a, ModRelease& r) { a.install_state.pending[r.id] = record_of(r); },
         "Убрать из сохранённого набора"},
        {"selectable, marked for removal",
         [](ManagerApp& a, ModRelease& r) { install(a, r, r.version), a.selection.to_remove.insert(r.id); },
         "Отменить удаление"},
        {"selectable, installed", [](ManagerApp& a, ModRelease& r) { install(a, r, r.version); },
         "Пометить для удаления"},
        {"selectable, not installed", [](ManagerApp&, ModRelease&) {}, "Выбрать для установки"},
        {"not selectable, not installed", [](ManagerApp&, ModRelease& r) { r.game_versions = {test::kOtherVersion}; },
         "Нет версии для выбранного клиента игры"},
        {"not selectable, installed, marked",
         [](ManagerApp& a, ModRelease& r) {
             install(a, r, r.version), a.local_only_ids.insert(r.id), a.selection.to_remove.insert(r.id);
         },
         "Отменить удаление"},
        {"not selectable, installed",
         [](ManagerApp& a, ModRelease& r) { install(a, r, r.version), a.local_only_ids.insert(r.id); },
         "Пометить для удаления"},
    };
    for (const auto& c : cases) {
        auto app = test::bare_app();
        app->game_client = client();
        ModRelease r = release("marivento.alpha");
        c.arrange(*app, r);
        EXPECT_EQ(mark_hover_text(*app, r), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace zode::gui
