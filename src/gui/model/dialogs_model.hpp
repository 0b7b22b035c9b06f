#pragma once

// The decisions of the plan, updates and message dialogs that need no
// drawing: titles, button texts, which rows and notes appear, counts.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config_data/owned_data.hpp"
#include "gui/model/app.hpp"
#include "install/plan.hpp"

namespace zode::gui {

struct PlanShape {
    bool has_install = false;
    bool has_removal = false;  // a Remove or Purge step
};
PlanShape plan_shape(const Plan& plan);

std::string plan_dialog_title(const PlanShape& shape, bool updating_mode);

struct ConfirmButton {
    std::string text;
    bool danger = false;

    friend bool operator==(const ConfirmButton&, const ConfirmButton&) = default;
};
ConfirmButton plan_confirm_button(const PlanShape& shape, bool updating_mode,
                                  const std::map<std::string, std::set<std::string>>& choices);

// The categories ticked over all mods; empty sets count nothing.
std::size_t chosen_category_count(const std::map<std::string, std::set<std::string>>& choices);
// Some removed mod of the plan describes at least one data group.
bool removal_toggle_shown(const Plan& plan);
std::string removal_toggle_label(const std::map<std::string, std::set<std::string>>& choices, bool open);

// Bytes as KiB, rounded up.
std::uint64_t download_kib(std::uint64_t bytes);

// The height the rows' scroll area leaves to the rest of the dialog.
float plan_rows_reserve(const PlanShape& shape, bool updating_mode, bool toggle_shown);

enum class RowTone { Info, Danger, Muted };

struct PlanRow {
    std::string id;
    std::string title;
    std::string status;
    RowTone tone = RowTone::Info;
    std::vector<DataGroup> groups;  // offered for data removal
};
// One row per step in plan order; a service mod's row, whatever the step,
// carries the service title.
std::vector<PlanRow> plan_rows(const ManagerApp& app, const Plan& plan);
// The trailing card's value when a step installs a service mod.
std::optional<std::string> service_card_value(const ManagerApp& app, const Plan& plan);
// The muted notes above the rows.
std::vector<std::string> plan_notes(const ManagerApp& app, const PlanShape& shape);

// Label of a data category check box.
std::string data_group_label(std::string_view id);

// Ready ids of the updates dialog: the readiness split's ready ids and the
// mods with updates, with a game folder open; none without.
std::set<std::string> update_ready_ids(const ManagerApp& app);

struct MessageView {
    std::string title;
    std::string first_line;
    bool running = false;
    bool details_button = false;  // the full text says more than the first line
};
// The message dialog's title and summary: the first line, without the
// carriage return before its line feed, at most 220 code points, then "…".
MessageView message_view(std::string_view message);

inline constexpr std::size_t kMessageLineLimit = 220;

// What closing each dialog forgets. The plan and the updates dialog refuse a
// close request of the modal (Escape, backdrop, "×") while busy; their own
// cancel and close buttons are disabled then, so `own_action` never comes.
void close_plan_dialog(ManagerApp& app, bool own_action);
void close_updates_dialog(ManagerApp& app, bool own_action);
void close_message_dialog(ManagerApp& app);

}  // namespace zode::gui
