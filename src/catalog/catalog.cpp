#include "catalog/catalog.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/ascii.hpp"
#include "core/hash.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "core/mod_id.hpp"
#include "core/relative_path.hpp"
#include "core/version.hpp"

namespace zode {
namespace {

constexpr std::size_t kMaxMods = 500;
constexpr std::size_t kMaxLauncherReleases = 20;
constexpr std::size_t kMaxTestGameVersions = 30;
constexpr std::size_t kMaxNameChars = 160;
constexpr std::size_t kMaxDescriptionChars = 5'000;
constexpr std::size_t kMaxChangelog = 50;
constexpr std::size_t kMaxScreenshots = 12;
constexpr std::size_t kMaxVideos = 3;
constexpr std::size_t kMaxLinks = 30;  // dependencies, conflicts
constexpr std::size_t kMaxTags = 20;
constexpr std::size_t kMaxTagChars = 40;
constexpr std::size_t kMaxVideoTitleChars = 160;

// ---- text rules (the JSON reader has already refused invalid UTF-8) ----

std::size_t char_count(std::string_view text) {
    return static_cast<std::size_t>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).countChar32());
}

bool is_blank(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        if (!u_isUWhiteSpace(c)) return false;
        i += U16_LENGTH(c);
    }
    return true;
}

bool valid_size(std::uint64_t bytes) { return bytes >= 1 && bytes <= kMaxHashedFile; }

// ---- reading the records ----

using json::RecordReader;
using json::Value;

Result<std::string> string_or(const RecordReader& r, std::string_view key, std::string fallback) {
    const Value* v = r.find(key);
    if (!v) return fallback;
    return json::as_string(*v, key);
}

Result<std::vector<std::string>> list_or_empty(const RecordReader& r, std::string_view key) {
    const Value* v = r.find(key);
    if (!v) return std::vector<std::string>{};
    return json::as_string_list(*v, key);
}

template <class T, class Read>
Result<std::vector<T>> records_or_empty(const RecordReader& r, std::string_view key, Read read) {
    std::vector<T> out;
    const Value* v = r.find(key);
    if (!v) return out;
    if (!v->is_array()) return fail_f("{}: ожидался список", key);
    out.reserve(v->size());
    for (const Value& item : *v) out.push_back(ZODE_TRY(read(item)));
    return out;
}

Result<ReleaseStatus> read_status(const RecordReader& r) {
    const Value* v = r.find("release_status");
    if (!v) return ReleaseStatus::Release;
    std::string text = ZODE_TRY(json::as_string(*v, "release_status"));
    if (text == "test") return ReleaseStatus::Test;
    if (text == "release") return ReleaseStatus::Release;
    return fail_f("release_status: неизвестное значение \"{}\", ожидалось \"test\" или \"release\"", text);
}

Result<Video> read_video(const Value& value) {
    auto r = ZODE_TRY(RecordReader::open(value, {"artifact", "poster", "title"}, json::UnknownKeys::Refuse));
    Video v;
    v.artifact = ZODE_TRY(r.string("artifact"));
    v.poster = ZODE_TRY(r.optional_string("poster"));
    v.title = ZODE_TRY(string_or(r, "title", ""));
    return v;
}

Result<ModRelease> read_mod(const Value& value) {
    auto r = ZODE_TRY(RecordReader::open(
        value,
        {"id", "name", "description", "author", "version", "game_versions", "test_game_versions", "artifact",
         "filename", "sha256", "bytes", "category", "tags", "icon", "published", "changelog", "screenshots", "videos",
         "dependencies", "conflicts", "release_status", "for_new_game"},
        json::UnknownKeys::Refuse));
    ModRelease m;
    m.id = ZODE_TRY(r.string("id"));
    m.name = ZODE_TRY(r.string("name"));
    m.description = ZODE_TRY(r.string("description"));
    m.author = ZODE_TRY(r.string("author"));
    m.version = ZODE_TRY(r.string("version"));
    m.game_versions = ZODE_TRY(r.string_list("game_versions"));
    m.test_game_versions = ZODE_TRY(list_or_empty(r, "test_game_versions"));
    m.artifact = ZODE_TRY(r.string("artifact"));
    m.filename = ZODE_TRY(r.string("filename"));
    m.sha256 = ZODE_TRY(r.string("sha256"));
    m.bytes = ZODE_TRY(r.u64("bytes"));
    m.category = ZODE_TRY(string_or(r, "category", ""));
    m.tags = ZODE_TRY(list_or_empty(r, "tags"));
    m.icon = ZODE_TRY(r.optional_string("icon"));
    m.published = ZODE_TRY(string_or(r, "published", ""));
    m.changelog = ZODE_TRY(list_or_empty(r, "changelog"));
    m.screenshots = ZODE_TRY(list_or_empty(r, "screenshots"));
    m.videos = ZODE_TRY(records_or_empty<Video>(r, "videos", read_video));
    m.dependencies = ZODE_TRY(list_or_empty(r, "dependencies"));
    m.conflicts = ZODE_TRY(list_or_empty(r, "conflicts"));
    m.release_status = ZODE_TRY(read_status(r));
    if (const Value* v = r.find("for_new_game")) m.for_new_game = ZODE_TRY(json::as_bool(*v, "for_new_game"));
    return m;
}

Result<LauncherRelease> read_launcher(const Value& value) {
    auto r = ZODE_TRY(RecordReader::open(value, {"platform", "version", "artifact", "sha256", "bytes", "changelog"},
                                         json::UnknownKeys::Refuse));
    LauncherRelease l;
    l.platform = ZODE_TRY(r.string("platform"));
    l.version = ZODE_TRY(r.string("version"));
    l.artifact = ZODE_TRY(r.string("artifact"));
    l.sha256 = ZODE_TRY(r.string("sha256"));
    l.bytes = ZODE_TRY(r.u64("bytes"));
    l.changelog = ZODE_TRY(list_or_empty(r, "changelog"));
    return l;
}

Result<Catalog> read_catalog(std::string_view bytes) {
    Value doc = ZODE_TRY(json::parse_strict(bytes));
    auto r = ZODE_TRY(RecordReader::open(doc, {"schema", "title", "mods", "launcher"}, json::UnknownKeys::Refuse));
    Catalog c;
    c.schema = ZODE_TRY(r.u32("schema"));
    c.title = ZODE_TRY(r.string("title"));
    ZODE_TRY(r.required("mods"));
    c.mods = ZODE_TRY(records_or_empty<ModRelease>(r, "mods", read_mod));
    c.launcher = ZODE_TRY(records_or_empty<LauncherRelease>(r, "launcher", read_launcher));
    return c;
}

// ---- the checks, in their fixed order ----

bool has_duplicate(const std::vector<std::string>& items) {
    std::set<std::string_view> seen;
    for (const std::string& item : items)
        if (!seen.insert(item).second) return true;
    return false;
}

bool is_link(const ModRelease& m, const std::string& other) { return is_mod_id(other) && other != m.id; }

Status check_tags(const ModRelease& m) {
    if (m.tags.size() > kMaxTags) return fail("Слишком много тегов");
    std::set<std::string> lowered;
    for (const std::string& tag : m.tags) {
        if (is_blank(tag) || char_count(tag) > kMaxTagChars || tag.find(',') != std::string::npos ||
            !lowered.insert(text::unicode_lower(tag)).second)
            return fail("Неверный или повторяющийся тег");
    }
    return {};
}

Status check_media(const ModRelease& m) {
    if (m.icon) {
        const std::string& icon = *m.icon;
        ZODE_TRY(validate_relative_path(icon));
        if (icon.size() < 6 || !icon.starts_with("icons/") || !icon.ends_with(".png"))
            return fail("Неверный путь иконки");
    }
    for (const std::string& shot : m.screenshots) ZODE_TRY(validate_relative_path(shot));
    for (const Video& video : m.videos) {
        ZODE_TRY(validate_relative_path(video.artifact));
        if (!video.artifact.ends_with(".mp4") || char_count(video.title) > kMaxVideoTitleChars)
            return fail("Неверный формат видео");
        if (video.poster) ZODE_TRY(validate_relative_path(*video.poster));
    }
    return {};
}

Status check_test_versions(const ModRelease& m, std::uint32_t schema) {
    const auto& tests = m.test_game_versions;
    bool bad = tests.size() > kMaxTestGameVersions || has_duplicate(tests) ||
               (!tests.empty() && (schema != 4 || m.release_status == ReleaseStatus::Test)) ||
               std::ranges::any_of(tests, [&](const std::string& v) {
                   return !is_version_folder(v) || std::ranges::find(m.game_versions, v) != m.game_versions.end();
               });
    if (bad) return fail_f("Неверная совместимость тестового выпуска {}", m.id);
    return {};
}

struct SeenReleases {
    std::set<std::string> ids;
    std::set<std::pair<std::string, std::string>> releases;
};

Status check_mod(ModRelease& m, std::uint32_t schema, SeenReleases& seen) {
    if (!is_mod_id(m.id) || !is_game_version(m.version)) return fail("Неверные id или версия мода");
    if (!seen.ids.insert(m.id).second && schema == 1) return fail("Повторяющийся id мода");
    if (!seen.releases.emplace(m.id, m.version).second) return fail("Повторяющийся выпуск мода");
    if (m.game_versions.empty() || !std::ranges::all_of(m.game_versions, is_version_folder))
        return fail_f("Не задана совместимость {}", m.id);
    ZODE_TRY(check_test_versions(m, schema));
    if (!valid_size(m.bytes) || !is_sha256_hex_any_case(m.sha256)) return fail_f("Неверные размер или хеш {}", m.id);
    if (m.filename != fmt::format("{}_{}.mtmod", m.id, m.version)) return fail_f("Неверное имя пакета {}", m.id);
    ZODE_TRY(validate_relative_path(m.artifact));
    ZODE_TRY(validate_relative_path(m.filename));
    if (char_count(m.name) > kMaxNameChars || char_count(m.description) > kMaxDescriptionChars ||
        m.changelog.size() > kMaxChangelog)
        return fail("Описание слишком велико");
    if (m.screenshots.size() > kMaxScreenshots || m.videos.size() > kMaxVideos || m.dependencies.size() > kMaxLinks ||
        m.conflicts.size() > kMaxLinks)
        return fail("Слишком много связанных объектов");
    ZODE_TRY(check_tags(m));
    ZODE_TRY(check_media(m));
    for (const auto* links : {&m.dependencies, &m.conflicts})
        for (const std::string& other : *links)
            if (!is_link(m, other)) return fail("Неверная зависимость");
    // Every later comparison is with a computed lower-case digest.
    m.sha256 = ascii_lower(std::move(m.sha256));
    return {};
}

Status check_launcher(LauncherRelease& l) {
    if (!is_game_version(l.version) || !valid_size(l.bytes) || !is_sha256_hex_any_case(l.sha256))
        return fail("Неверный выпуск приложения");
    if (l.platform != "windows-x64" && l.platform != "linux-x64") return fail("Неподдерживаемая платформа");
    ZODE_TRY(validate_relative_path(l.artifact));
    l.sha256 = ascii_lower(std::move(l.sha256));
    return {};
}

}  // namespace

Result<Catalog> parse_catalog(std::string_view bytes) {
    if (bytes.size() > kMaxCatalogBytes) return fail("Каталог слишком велик");
    auto read = read_catalog(bytes);
    if (!read) return fail("Не удалось прочитать каталог", std::move(read).error());
    Catalog catalog = std::move(*read);
    if (catalog.schema < 1 || catalog.schema > 4 || catalog.mods.size() > kMaxMods)
        return fail("Неподдерживаемый формат каталога");

    SeenReleases seen;
    for (ModRelease& m : catalog.mods) ZODE_TRY(check_mod(m, catalog.schema, seen));
    for (const ModRelease& m : catalog.mods)
        for (const std::string& dep : m.dependencies)
            if (!seen.ids.contains(dep)) return fail_f("Зависимость {} отсутствует в каталоге", dep);

    if (catalog.launcher.size() > kMaxLauncherReleases) return fail("Слишком много выпусков приложения");
    for (LauncherRelease& l : catalog.launcher) ZODE_TRY(check_launcher(l));
    return catalog;
}

Result<ModRelease> find_release(const Catalog& catalog, std::string_view id) {
    for (const ModRelease& m : catalog.mods)
        if (m.id == id) return m;
    return fail_f("Мод {} не найден", id);
}

namespace {

bool lists(const ModRelease& m, std::string_view version) {
    return std::ranges::find(m.game_versions, version) != m.game_versions.end();
}

// Whether candidate C takes the place of the stored release E under one key.
bool replaces(const ModRelease& c, const ModRelease& e, std::optional<std::string_view> v, bool service_key) {
    if (v) {
        bool c_lists = lists(c, *v);
        bool e_lists = lists(e, *v);
        if (c_lists != e_lists) return c_lists;
    }
    // Here V is absent or both list it (exactly one listing was decided above).
    if (service_key && c.release_status != e.release_status) return c.release_status == ReleaseStatus::Release;
    if (c.id == e.id) return version_greater(c.version, e.version);
    return c.id == ServiceModIds::notifier;
}

}  // namespace

Catalog visible_releases(const Catalog& catalog, std::optional<std::string_view> game_version, bool include_test) {
    std::map<std::string, ModRelease> chosen;
    for (const ModRelease& release : catalog.mods) {
        ModRelease c = release;
        if (include_test) {
            if (game_version && std::ranges::find(c.test_game_versions, *game_version) != c.test_game_versions.end()) {
                c.release_status = ReleaseStatus::Test;
                c.game_versions = {std::string(*game_version)};
            }
            c.test_game_versions.clear();
        } else {
            c.test_game_versions.clear();
            if (c.release_status == ReleaseStatus::Test) continue;
        }
        bool service = is_service_id(c.id);
        std::string key = service ? std::string(ServiceModIds::notifier) : c.id;
        auto it = chosen.find(key);
        if (it == chosen.end()) {
            chosen.emplace(std::move(key), std::move(c));
        } else if (replaces(c, it->second, game_version, service)) {
            it->second = std::move(c);
        }
    }
    Catalog view;
    view.schema = catalog.schema;
    view.title = catalog.title;
    view.launcher = catalog.launcher;
    view.mods.reserve(chosen.size());
    for (auto& [key, release] : chosen) view.mods.push_back(std::move(release));
    return view;
}

}  // namespace zode
