// The catalog list's per-frame work over 10,000 mods with Cyrillic texts: the
// list filter, the search and the four filter counts, as the window does it
// (texts lowered once per change, the query once per edit) beside lowering
// every entry every frame. Goal: at most 1 ms per frame.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "gui/model/catalog_view.hpp"
#include "core/hash.hpp"

using namespace zode;
using namespace zode::gui;

namespace {

constexpr int kMods = 10'000;
constexpr int kFrames = 200;
constexpr int kRounds = 5;

// The best of the rounds, per frame, in milliseconds.
double best_ms_per_frame(const std::function<void(int)>& frame) {
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) frame(i);
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds * 1000 / kFrames);
    }
    return best;
}

ManagerApp make_app() {
    ManagerApp app;
    app.game_client = GameClient{.root = "/game", .version = "1.45.0.0"};
    const char* words[] = {"Радио", "Прицел", "Миникарта", "Ангар", "Звук", "Шкурки", "Панель", "Статистика"};
    for (int i = 0; i < kMods; ++i) {
        ModRelease m;
        m.id = fmt::format("marivento.mod{:05}", i);
        m.name = fmt::format("marivento / {} {} № {}", words[i % 8], words[(i / 8) % 8], i);
        m.description = fmt::format("Подробное описание мода «{}»: настройки, горячие клавиши, совместимость с "
                                    "другими модами и ЕЩЁ НЕМНОГО ТЕКСТА для поиска {}.",
                                    words[(i / 3) % 8], i);
        m.author = "Марвенто";
        m.category = words[(i / 5) % 8];
        m.tags = {words[i % 8], words[(i + 3) % 8], "Бой"};
        m.version = "1.2.0";
        m.game_versions = {"1.45.0.0"};
        m.sha256 = sha256_hex(m.id);
        app.catalog_view.mods.push_back(std::move(m));
        if (i % 4 == 0)
            app.install_state.installed[app.catalog_view.mods.back().id] =
                Installed{.version = i % 8 == 0 ? "1.1.0" : "1.2.0", .game_version = "1.45.0.0",
                          .sha256 = app.catalog_view.mods.back().sha256};
    }
    app.list_filter = ListFilter::All;
    return app;
}

}  // namespace

int main() {
    ManagerApp app = make_app();
    std::size_t sink = 0;

    app.search_text = "  ПАНЕЛЬ прицел ";
    const double steady = best_ms_per_frame([&](int) { sink += catalog_listing(app).visible.size(); });

    const double typing = best_ms_per_frame([&](int i) {
        app.search_text = i % 2 ? "панель прицел" : "панель прицел 1";
        sink += catalog_listing(app).visible.size();
    });

    const double changed_view = best_ms_per_frame([&](int) {
        mark_view_changed(app);
        sink += catalog_listing(app).visible.size();
    });

    app.search_text = "  ПАНЕЛЬ прицел ";
    const double lowering = best_ms_per_frame([&](int) {
        std::size_t visible = 0, counts = 0;
        for (const auto& m : app.catalog_view.mods) {
            visible += matches_search(app, m);
            for (ListFilter f : kListFilters) counts += list_filter_matches(app, m, f);
        }
        sink += visible + counts;
    });

    const auto& listing = catalog_listing(app);
    std::printf("catalog list over %d mods: %zu listed, counts %zu/%zu/%zu/%zu\n", kMods, listing.visible.size(),
                listing.counts[0], listing.counts[1], listing.counts[2], listing.counts[3]);
    std::printf("  unchanged frame:                 %8.3f ms\n", steady);
    std::printf("  frame after a search edit:       %8.3f ms\n", typing);
    std::printf("  frame after a change of the view: %7.3f ms\n", changed_view);
    std::printf("  lowering every entry each frame: %8.3f ms\n", lowering);
    std::printf("goal: at most 1 ms per frame while typing or idle (%s)\n",
                std::max(steady, typing) <= 1.0 ? "met" : "missed");
    return sink == 0 ? 1 : 0;
}
