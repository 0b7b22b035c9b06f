#include "gui_community/stats_view.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <cmath>
#include <limits>

#include "gui_layout/elements.hpp"
#include "gui_layout/layout.hpp"
#include "gui_layout/theme.hpp"
#include "gui_layout/widgets.hpp"
#include "platform/fonts.hpp"

namespace zode::gui_community {

namespace gl = gui_layout;

namespace {

constexpr float kSmallText = 11.5f;
constexpr float kNoticeText = 10.5f;

constexpr const char* kDownloadsHint =
    "Уникальные загрузки выпусков через лаунчер с момента включения счётчика. Повторная загрузка того же пакета на "
    "этой установке не увеличивает число.";
constexpr const char* kVoteHint =
    "Один голос на установку лаунчера. Нажмите выбранную оценку повторно, чтобы убрать её. Голос можно изменить.";

// The thumb, pointing up, in a unit square (y downwards).
const std::array<ImVec2, 15> kThumb{{{0.05f, 0.48f}, {0.23f, 0.48f}, {0.23f, 0.94f}, {0.05f, 0.94f},
                                         {0.05f, 0.48f}, {0.30f, 0.48f}, {0.55f, 0.08f}, {0.65f, 0.08f},
                                         {0.67f, 0.24f}, {0.60f, 0.44f}, {0.93f, 0.44f}, {0.97f, 0.55f},
                                         {0.84f, 0.94f}, {0.30f, 0.94f}, {0.30f, 0.48f}}};

const char* votes_word(std::uint64_t n) {
    if (n % 10 == 1 && n % 100 != 11) return "оценка";
    if (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14)) return "оценки";
    return "оценок";
}

gl::Response text_line(std::string_view text, float size, gl::Colour colour) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    gl::wrapped_text(text, size, colour);
    gl::Response r;
    r.min = min;
    r.max = ImGui::GetItemRectMax();
    r.hovered = ImGui::IsItemHovered();
    return r;
}

float text_width(std::string_view text, float size) {
    return platform::ui_font(size)->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

void paint_thumb(ImVec2 origin, bool down, gl::Colour colour) {
    std::array<ImVec2, kThumb.size()> points;
    for (std::size_t i = 0; i < kThumb.size(); ++i) {
        const float y = down ? 1 - kThumb[i].y : kThumb[i].y;
        points[i] = ImVec2(origin.x + kThumb[i].x * 16, origin.y + y * 16);
    }
    ImGui::GetWindowDrawList()->AddPolyline(points.data(), static_cast<int>(points.size()), gl::to_imu32(colour),
                                            ImDrawFlags_Closed, 1.5f);
}

}  // namespace

std::string ratings_label(const Stats& stats) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t n = stats.positive > max - stats.negative ? max : stats.positive + stats.negative;
    if (n == 0) return "Пока нет оценок";
    const double pct = std::round(static_cast<double>(stats.positive) / static_cast<double>(n) * 100.0);
    return fmt::format("{}% положительных · {} {}", static_cast<long long>(pct), n, votes_word(n));
}

bool show_stats_panel(const StatsPanel& panel) {
    if (panel.stats) {
        if (text_line(fmt::format("Скачивания: {}", panel.stats->downloads), kSmallText, panel.text).hovered)
            ImGui::SetTooltip("%s", kDownloadsHint);
        if (text_line(ratings_label(*panel.stats), kSmallText, panel.rating).hovered)
            ImGui::SetTooltip("%s", fmt::format("Положительных: {} · Отрицательных: {}. Доля положительных от всех "
                                                "голосов; не среднее число звёзд.",
                                                panel.stats->positive, panel.stats->negative)
                                        .c_str());
    } else {
        const char* line = panel.loading  ? "Загрузка статистики…"
                           : panel.failed ? "Статистика пока недоступна"
                                          : "У этого мода пока нет статистики";
        text_line(line, kSmallText, panel.text);
    }
    const char* label = "Обновить статистику";
    const bool enabled = !panel.loading && !panel.preview;
    const auto& colours = gl::widget_colors();
    const gl::Response r = gl::chip_button(label, text_width(label, gl::kChipTextSize) + 24, 26, colours.panel,
                                           colours.text, colours.border, enabled);
    gl::ElementScope scope("stats");
    gl::register_element("refresh", r.min, r.max, enabled);
    return r.clicked && enabled;
}

std::optional<int> show_votes(const VotesPanel& votes) {
    std::optional<int> clicked;
    struct Button {
        const char* id;
        const char* label;
        std::uint64_t count;
        int value;
        gl::Colour colour;
    };
    const Button buttons[] = {{"like", "Нравится", votes.likes, 1, votes.like},
                              {"dislike", "Не нравится", votes.dislikes, -1, votes.dislike}};
    bool first = true;
    for (const Button& b : buttons) {
        if (!first) ImGui::SameLine(0, 8);
        first = false;
        const std::string text = fmt::format("      {}  {}", b.label, b.count);
        const bool selected = votes.own_vote == b.value;
        const gl::Colour fill = selected ? gl::scaled(b.colour, 0.18f) : votes.panel;
        const gl::Colour stroke = selected ? b.colour : votes.border;
        const gl::Response r = gl::chip_button(text, text_width(text, gl::kChipTextSize) + 24, 32, fill, votes.text,
                                               stroke, votes.enabled);
        // Shown on a disabled button too: it tells why a vote is not possible now.
        gl::item_tooltip(kVoteHint);
        {
            gl::ElementScope scope("vote");
            gl::register_element(b.id, r.min, r.max, votes.enabled);
        }
        paint_thumb(ImVec2(r.min.x + 9, std::floor((r.min.y + r.max.y) / 2 - 8)), b.value < 0,
                    votes.enabled ? b.colour : votes.muted);
        if (r.clicked && votes.enabled) clicked = b.value;
    }
    if (!votes.installed) text_line("Оценка доступна после установки", kNoticeText, votes.muted);
    return clicked;
}

}  // namespace zode::gui_community
