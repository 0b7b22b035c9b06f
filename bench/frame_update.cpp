// One window frame (`update`) without a graphics device, on a catalog of 500
// and of 10,000 mods with Cyrillic texts, a game folder open, a quarter of the
// mods installed (half of those with an update) and the message dialog shown.
// Goals: at most 2 ms per frame at 500 mods, 5 ms at 10,000. The screens'
// contents count once they are drawn by the frame.

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "core/hash.hpp"
#include "gui/frame.hpp"
#include "gui/model/app.hpp"
#include "support/headless_ui.hpp"

using namespace zode;
using namespace zode::gui;

namespace {

constexpr int kFrames = 200;
constexpr int kRounds = 5;

std::unique_ptr<ManagerApp> make_app(int mods) {
    auto app = std::make_unique<ManagerApp>();
    app->game_client = GameClient{.root = "/game", .version = "1.45.0.0"};
    app->status = "Готов к работе";
    app->message = "Не удалось установить моды: пакет «Прицел» повреждён\nподробности ниже";
    const char* words[] = {"Радио", "Прицел", "Миникарта", "Ангар", "Звук", "Шкурки", "Панель", "Статистика"};
    for (int i = 0; i < mods; ++i) {
        ModRelease m;
        m.id = fmt::format("marivento.mod{:05}", i);
        m.name = fmt::format("{} {} № {}", words[i % 8], words[(i / 8) % 8], i);
        m.description = fmt::format("Подробное описание мода «{}»: настройки, горячие клавиши и совместимость {}.",
                                    words[(i / 3) % 8], i);
        m.author = "Марвенто";
        m.category = words[(i / 5) % 8];
        m.version = "1.2.0";
        m.game_versions = {"1.45.0.0"};
        m.sha256 = sha256_hex(m.id);
        app->catalog_view.mods.push_back(std::move(m));
        if (i % 4 == 0)
            app->install_state.installed[app->catalog_view.mods.back().id] =
                Installed{.version = i % 8 == 0 ? "1.1.0" : "1.2.0", .game_version = "1.45.0.0",
                          .sha256 = app->catalog_view.mods.back().sha256};
    }
    return app;
}

double best_ms_per_frame(int mods, float width) {
    test::HeadlessUi ui(ImVec2(width, 900));
    auto app = make_app(mods);
    platform::FrameInput input;
    input.width = width;
    input.height = 900;
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        std::chrono::steady_clock::duration spent{};
        for (int i = 0; i < kFrames; ++i) {
            ui.frame([&] {
                auto start = std::chrono::steady_clock::now();
                (void)update(*app, input, {});
                spent += std::chrono::steady_clock::now() - start;
            });
        }
        best = std::min(best, std::chrono::duration<double, std::milli>(spent).count() / kFrames);
    }
    return best;
}

}  // namespace

int main() {
    for (int mods : {500, 10'000}) {
        const double goal = mods <= 500 ? 2.0 : 5.0;
        for (float width : {1440.0f, 759.0f}) {
            const double ms = best_ms_per_frame(mods, width);
            std::printf("update, %5d mods, window %4.0f wide: %.3f ms per frame (goal %.0f ms)\n", mods, width, ms,
                        goal);
        }
    }
}
