#pragma once

// What a mod card says about its mod: the version line, the state badge and
// the mark button's look, activity and hover text. Pure readings of the model.

#include <string>

#include "gui/model/app.hpp"

namespace zode::gui {

// The palette entry a card text is drawn in.
enum class CardTone { Muted, Accent, Info, Danger };

struct CardBadge {
    std::string text;
    CardTone tone = CardTone::Muted;

    friend bool operator==(const CardBadge&, const CardBadge&) = default;
};

// "v{}" with the installed version when installed (else the release's), " · Тест" for test releases.
std::string card_version_line(const ManagerApp& app, const ModRelease& release);
CardBadge card_badge(const ManagerApp& app, const ModRelease& release);

enum class MarkLook { Empty, Chosen, Removal };
MarkLook mark_look(const ManagerApp& app, const ModRelease& release);
// The button reacts only outside jobs, for selectable, installed or pending mods.
bool mark_enabled(const ManagerApp& app, const ModRelease& release);
std::string mark_hover_text(const ManagerApp& app, const ModRelease& release);

// What the card list says when it lists nothing.
const char* empty_list_text(const ManagerApp& app);

}  // namespace zode::gui
