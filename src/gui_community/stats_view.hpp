#pragma once

// The statistics block and the vote buttons of the mod detail. The caller
// passes in what they show and carries out what they return.

#include <optional>
#include <string>
#include <string_view>

#include "feedback/feedback.hpp"
#include "gui_layout/colour.hpp"

namespace zode::gui_community {

// "75% положительных · 4 оценки", or "Пока нет оценок".
std::string ratings_label(const Stats& stats);

struct StatsPanel {
    const Stats* stats = nullptr;  // none: this mod has no statistics yet
    bool loading = false;          // a statistics or vote request runs
    bool failed = false;           // the last request failed
    bool preview = false;
    gui_layout::Colour text;
    gui_layout::Colour rating;
};
// The two lines (or the one line without statistics) and "Обновить
// статистику"; true when that was clicked.
bool show_stats_panel(const StatsPanel& panel);

struct VotesPanel {
    std::uint64_t likes = 0;
    std::uint64_t dislikes = 0;
    int own_vote = 0;
    bool installed = false;
    bool enabled = false;  // installed, no request running, not a preview
    gui_layout::Colour text;
    gui_layout::Colour muted;
    gui_layout::Colour like;
    gui_layout::Colour dislike;
    gui_layout::Colour panel;
    gui_layout::Colour border;
};
// The like and dislike buttons; gives 1 or -1 for the button clicked.
std::optional<int> show_votes(const VotesPanel& votes);

}  // namespace zode::gui_community
