#pragma once

// The user's preferences file, preferences.json.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace zode {

inline constexpr std::uint64_t kMaxPreferencesBytes = 65'536;
inline constexpr std::size_t kMaxRememberedGames = 64;

// Fields in the key order of the file.
struct Preferences {
    std::string theme = "system";
    std::optional<std::filesystem::path> game;
    bool lesta_confirmed = false;
    bool include_test = false;
    std::vector<std::filesystem::path> known_games;      // canonical, newest first, at most 64
    std::vector<std::filesystem::path> confirmed_games;  // canonical, newest first, at most 64

    friend bool operator==(const Preferences&, const Preferences&) = default;
};

Preferences default_preferences();

// The JSON form: unknown keys are ignored, missing ones take their defaults;
// the array form in key order is accepted too.
Result<Preferences> parse_preferences(std::string_view text);
// Pretty JSON, keys in field order, `game` null when none.
std::string preferences_json(const Preferences& preferences);

// The bounded reader of one file: regular files of at most 65,536 bytes only.
Result<Preferences> read_preferences(const std::filesystem::path& path);
// The primary file, else the secondary one, else the defaults; never fails.
Preferences load_preferences(const std::filesystem::path& primary, const std::filesystem::path& secondary);
// Atomic replace through "preferences-{pid}-{counter}.tmp" in the same folder.
Status write_preferences(const std::filesystem::path& path, const Preferences& preferences);

// Puts the canonical form of `folder` at the front of known_games (an earlier
// spelling of the same folder is dropped); a folder that does not resolve
// changes nothing.
void remember_known_game(Preferences& preferences, const std::filesystem::path& folder);
// remember_known_game, then the same for confirmed_games.
void remember_confirmed_game(Preferences& preferences, const std::filesystem::path& folder);
// The keep-test of both lists: false only when `entry` resolves to the same
// canonical path as `folder`; an entry that no longer resolves is kept.
bool is_other_game_folder(const std::filesystem::path& entry, const std::filesystem::path& folder);

}  // namespace zode
