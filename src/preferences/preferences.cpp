#include "preferences/preferences.hpp"

#include <atomic>

#include "core/json.hpp"
#include "core/path_text.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"

namespace zode {

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kKeys = {"theme", "game", "lesta_confirmed", "include_test", "known_games",
                                        "confirmed_games"};

std::vector<fs::path> paths_of(const std::vector<std::string>& texts) {
    std::vector<fs::path> paths;
    paths.reserve(texts.size());
    for (const auto& text : texts) paths.push_back(path_from_utf8(text));
    return paths;
}

json::Ordered path_list(const std::vector<fs::path>& paths) {
    json::Ordered list = json::Ordered::array();
    for (const auto& path : paths) list.push_back(path_to_utf8(path));
    return list;
}

// Moves `canonical` to the front of `list`, keeping at most 64 entries.
void put_first(std::vector<fs::path>& list, const fs::path& canonical) {
    std::erase_if(list, [&](const fs::path& entry) { return !is_other_game_folder(entry, canonical); });
    list.insert(list.begin(), canonical);
    if (list.size() > kMaxRememberedGames) list.resize(kMaxRememberedGames);
}

}  // namespace

Preferences default_preferences() { return Preferences{}; }

Result<Preferences> parse_preferences(std::string_view text) {
    json::Value value = ZODE_TRY(json::parse_strict(text));
    auto reader = ZODE_TRY(json::RecordReader::open(value, kKeys, json::UnknownKeys::Ignore));
    Preferences preferences;
    if (reader.has("theme")) preferences.theme = ZODE_TRY(reader.string("theme"));
    if (auto game = ZODE_TRY(reader.optional_string("game"))) preferences.game = path_from_utf8(*game);
    if (reader.has("lesta_confirmed")) preferences.lesta_confirmed = ZODE_TRY(reader.boolean("lesta_confirmed"));
    if (reader.has("include_test")) preferences.include_test = ZODE_TRY(reader.boolean("include_test"));
    if (reader.has("known_games")) preferences.known_games = paths_of(ZODE_TRY(reader.string_list("known_games")));
    if (reader.has("confirmed_games"))
        preferences.confirmed_games = paths_of(ZODE_TRY(reader.string_list("confirmed_games")));
    return preferences;
}

std::string preferences_json(const Preferences& preferences) {
    json::Ordered document = json::Ordered::object();
    document["theme"] = preferences.theme;
    document["game"] = preferences.game ? json::Ordered(path_to_utf8(*preferences.game)) : json::Ordered(nullptr);
    document["lesta_confirmed"] = preferences.lesta_confirmed;
    document["include_test"] = preferences.include_test;
    document["known_games"] = path_list(preferences.known_games);
    document["confirmed_games"] = path_list(preferences.confirmed_games);
    return json::pretty(document);
}

Result<Preferences> read_preferences(const fs::path& path) {
    auto info = ZODE_TRY(platform::entry_info(path));
    if (info.kind == platform::EntryKind::Missing) return fail(platform::not_found_error());
    if (info.kind != platform::EntryKind::File || info.size > kMaxPreferencesBytes)
        return fail("Неверный файл настроек");
    auto bytes = platform::read_file_bounded(path, kMaxPreferencesBytes);
    if (!bytes) {
        switch (bytes.error().problem) {
            case platform::OpenProblem::TooLarge: return fail("Настройки слишком велики");
            case platform::OpenProblem::Link:
            case platform::OpenProblem::NotRegular: return fail("Неверный файл настроек");
            default: return fail(std::move(bytes.error().error));
        }
    }
    return parse_preferences(*bytes);
}

Preferences load_preferences(const fs::path& primary, const fs::path& secondary) {
    if (auto preferences = read_preferences(primary)) return std::move(*preferences);
    if (auto preferences = read_preferences(secondary)) return std::move(*preferences);
    return default_preferences();
}

Status write_preferences(const fs::path& path, const Preferences& preferences) {
    static std::atomic<std::uint64_t> counter{0};

    const fs::path folder = path.parent_path();
    if (folder.empty() || !path.has_filename()) return fail("Неверный путь настроек");
    // The first save makes the folder: it must last as long as the file.
    ZODE_TRY(platform::create_directories_synced(folder));

    auto followed = platform::entry_info_follow(path);
    if (followed && followed->kind != platform::EntryKind::Missing) {
        auto own = platform::entry_info(path);
        if (own && (own->kind == platform::EntryKind::Directory || own->kind == platform::EntryKind::Link))
            return fail("Ссылка вместо настроек");
    }

    const std::string text = preferences_json(preferences);
    if (text.size() > kMaxPreferencesBytes) return fail("Настройки слишком велики");

    std::string temp = fmt::format("preferences-{}-{}.tmp", platform::process_id(), counter.fetch_add(1));
    return platform::replace_file_atomically(path, text, temp);
}

bool is_other_game_folder(const fs::path& entry, const fs::path& folder) {
    auto canonical = platform::canonical_path(entry);
    if (!canonical) return true;
    return canonical->compare(folder) != 0;
}

void remember_known_game(Preferences& preferences, const fs::path& folder) {
    if (auto canonical = platform::canonical_path(folder)) put_first(preferences.known_games, *canonical);
}

void remember_confirmed_game(Preferences& preferences, const fs::path& folder) {
    remember_known_game(preferences, folder);
    if (auto canonical = platform::canonical_path(folder)) put_first(preferences.confirmed_games, *canonical);
}

}  // namespace zode
