#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalog/catalog.hpp"

namespace zode {
namespace {

using J = nlohmann::ordered_json;

std::string repeat(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

J string_list(std::string_view prefix, std::size_t n) {
    J list = J::array();
    for (std::size_t i = 0; i < n; ++i) list.push_back(fmt::format("{}{}", prefix, i));
    return list;
}

// Only the required keys.
J minimal_mod(const std::string& id, const std::string& version) {
    return {{"id", id},
            {"name", "Бета"},
            {"description", "Второй мод"},
            {"author", "Автор"},
            {"version", version},
            {"game_versions", {"1.2.3.4"}},
            {"artifact", fmt::format("packages/{}_{}.mtmod", id, version)},
            {"filename", fmt::format("{}_{}.mtmod", id, version)},
            {"sha256", std::string(64, 'b')},
            {"bytes", 2048}};
}

// Every key of every record, each within its limits.
J base_catalog() {
    J alpha = {{"id", "marivento.alpha"},
               {"name", "Альфа"},
               {"description", "Первый мод"},
               {"author", "Автор"},
               {"version", "1.0.0"},
               {"game_versions", {"1.2.3.4"}},
               {"test_game_versions", {"1.2.3.5"}},
               {"artifact", "packages/marivento.alpha_1.0.0.mtmod"},
               {"filename", "marivento.alpha_1.0.0.mtmod"},
               {"sha256", std::string(64, 'a')},
               {"bytes", 1024},
               {"category", "Интерфейс"},
               {"tags", {"Бой", " бой "}},
               {"icon", "icons/alpha.png"},
               {"published", "2026-01-01"},
               {"changelog", {"Первый выпуск"}},
               {"screenshots", {"shots/alpha-1.png"}},
               {"videos", {{{"artifact", "videos/alpha.mp4"}, {"poster", "posters/alpha.jpg"}, {"title", "Обзор"}}}},
               {"dependencies", {"marivento.beta"}},
               {"conflicts", {"marivento.gamma"}},
               {"release_status", "release"},
               {"for_new_game", true}};
    J launcher = {{"platform", "windows-x64"},
                  {"version", "0.1.24"},
                  {"artifact", "launcher/Marivento-Zode.exe"},
                  {"sha256", std::string(64, 'c')},
                  {"bytes", 4096},
                  {"changelog", {"Исправления"}}};
    return {{"schema", 4},
            {"title", "Каталог"},
            {"mods", {alpha, minimal_mod("marivento.beta", "2.0.0")}},
            {"launcher", {launcher}}};
}

J& alpha(J& c) { return c["mods"][0]; }
J& app(J& c) { return c["launcher"][0]; }

// A second release of marivento.beta under the given schema.
void add_beta(J& c, int schema, const std::string& version) {
    c["schema"] = schema;
    if (schema < 4) alpha(c).erase("test_game_versions");
    c["mods"].push_back(minimal_mod("marivento.beta", version));
}

void copy_launcher(J& c, int count) {
    J one = app(c);
    c["launcher"] = J::array();
    for (int i = 0; i < count; ++i) c["launcher"].push_back(one);
}

struct Case {
    const char* name;
    std::function<void(J&)> mutate;
    // Empty: the catalog is accepted. Otherwise the whole error chain.
    std::string error;
};

// Failures name the case, not a dump of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const char* const kRead = "Не удалось прочитать каталог";

std::vector<Case> cases() {
    return {
        // Reader errors come before every rule.
        {"schema_negative", [](J& c) { c["schema"] = -1; }, kRead},
        {"schema_as_text", [](J& c) { c["schema"] = "4"; }, kRead},
        {"schema_above_u32", [](J& c) { c["schema"] = 4294967300ULL; }, kRead},
        {"unknown_top_key", [](J& c) { c["extra"] = 1; }, kRead},
        {"missing_title", [](J& c) { c.erase("title"); }, kRead},
        {"missing_mods", [](J& c) { c.erase("mods"); }, kRead},
        {"unknown_mod_key", [](J& c) { alpha(c)["size"] = 1; }, kRead},
        {"missing_mod_sha", [](J& c) { alpha(c).erase("sha256"); }, kRead},
        {"unknown_status", [](J& c) { alpha(c)["release_status"] = "beta"; }, kRead},
        {"category_null", [](J& c) { alpha(c)["category"] = nullptr; }, kRead},
        {"bytes_negative", [](J& c) { alpha(c)["bytes"] = -1; }, kRead},
        {"bytes_float", [](J& c) { alpha(c)["bytes"] = 1024.0; }, kRead},
        {"unknown_video_key", [](J& c) { alpha(c)["videos"][0]["length"] = 3; }, kRead},
        {"unknown_launcher_key", [](J& c) { app(c)["os"] = "x"; }, kRead},
        {"read_before_schema", [](J& c) { c["schema"] = 9; alpha(c)["release_status"] = "beta"; }, kRead},

        {"schema_0", [](J& c) { c["schema"] = 0; }, "Неподдерживаемый формат каталога"},
        {"schema_5", [](J& c) { c["schema"] = 5; }, "Неподдерживаемый формат каталога"},
        {"schema_1_plain", [](J& c) { c["schema"] = 1; alpha(c).erase("test_game_versions"); }, ""},

        {"id_upper_case", [](J& c) { alpha(c)["id"] = "marivento.Alpha"; }, "Неверные id или версия мода"},
        {"version_two_groups", [](J& c) { alpha(c)["version"] = "1.0"; }, "Неверные id или версия мода"},
        {"version_nine_digits", [](J& c) { alpha(c)["version"] = "1.0.123456789"; }, "Неверные id или версия мода"},
        {"same_id_schema_1", [](J& c) { add_beta(c, 1, "3.0.0"); }, "Повторяющийся id мода"},
        {"same_id_schema_2", [](J& c) { add_beta(c, 2, "3.0.0"); }, ""},
        {"same_id_schema_3", [](J& c) { add_beta(c, 3, "3.0.0"); }, ""},
        {"same_release_schema_1", [](J& c) { add_beta(c, 1, "2.0.0"); }, "Повторяющийся id мода"},
        {"same_release_schema_2", [](J& c) { add_beta(c, 2, "2.0.0"); }, "Повторяющийся выпуск мода"},
        {"same_release_schema_4", [](J& c) { add_beta(c, 4, "2.0.0"); }, "Повторяющийся выпуск мода"},

        {"no_game_versions", [](J& c) { alpha(c)["game_versions"] = J::array(); }, "Не задана совместимость marivento.alpha"},
        {"game_version_three_groups", [](J& c) { alpha(c)["game_versions"] = {"1.2.3.4", "1.2.3"}; },
         "Не задана совместимость marivento.alpha"},

        {"test_versions_schema_3", [](J& c) { c["schema"] = 3; }, "Неверная совместимость тестового выпуска marivento.alpha"},
        {"test_versions_in_test_release", [](J& c) { alpha(c)["release_status"] = "test"; },
         "Неверная совместимость тестового выпуска marivento.alpha"},
        {"test_release_without_test_versions",
         [](J& c) { alpha(c)["release_status"] = "test"; alpha(c)["test_game_versions"] = J::array(); }, ""},
        {"test_versions_duplicate", [](J& c) { alpha(c)["test_game_versions"] = {"1.2.3.5", "1.2.3.5"}; },
         "Неверная совместимость тестового выпуска marivento.alpha"},
        {"test_version_also_released", [](J& c) { alpha(c)["test_game_versions"] = {"1.2.3.4"}; },
         "Неверная совместимость тестового выпуска marivento.alpha"},
        {"test_version_three_groups", [](J& c) { alpha(c)["test_game_versions"] = {"1.2.3"}; },
         "Неверная совместимость тестового выпуска marivento.alpha"},
        {"test_versions_30", [](J& c) { alpha(c)["test_game_versions"] = string_list("1.2.4.", 30); }, ""},
        {"test_versions_31", [](J& c) { alpha(c)["test_game_versions"] = string_list("1.2.4.", 31); },
         "Неверная совместимость тестового выпуска marivento.alpha"},

        {"bytes_0", [](J& c) { alpha(c)["bytes"] = 0; }, "Неверные размер или хеш marivento.alpha"},
        {"bytes_128_mib", [](J& c) { alpha(c)["bytes"] = 134217728; }, ""},
        {"bytes_over_128_mib", [](J& c) { alpha(c)["bytes"] = 134217729; }, "Неверные размер или хеш marivento.alpha"},
        {"sha_63_digits", [](J& c) { alpha(c)["sha256"] = std::string(63, 'a'); }, "Неверные размер или хеш marivento.alpha"},
        {"sha_not_hex", [](J& c) { alpha(c)["sha256"] = std::string(63, 'a') + "g"; },
         "Неверные размер или хеш marivento.alpha"},
        {"sha_upper_case", [](J& c) { alpha(c)["sha256"] = std::string(64, 'A'); }, ""},

        {"filename_case", [](J& c) { alpha(c)["filename"] = "marivento.alpha_1.0.0.MTMOD"; },
         "Неверное имя пакета marivento.alpha"},
        {"filename_other_version", [](J& c) { alpha(c)["filename"] = "marivento.alpha_1.0.1.mtmod"; },
         "Неверное имя пакета marivento.alpha"},
        {"size_before_filename",
         [](J& c) { alpha(c)["bytes"] = 0; alpha(c)["filename"] = "x.mtmod"; }, "Неверные размер или хеш marivento.alpha"},
        {"artifact_parent", [](J& c) { alpha(c)["artifact"] = "../a.mtmod"; }, "Недопустимый путь: ../a.mtmod"},
        {"artifact_device", [](J& c) { alpha(c)["artifact"] = "con/a.mtmod"; }, "Зарезервированное имя: con/a.mtmod"},

        {"name_160_cyrillic", [](J& c) { alpha(c)["name"] = repeat("Я", 160); }, ""},
        {"name_161_cyrillic", [](J& c) { alpha(c)["name"] = repeat("Я", 161); }, "Описание слишком велико"},
        {"description_5001", [](J& c) { alpha(c)["description"] = repeat("ж", 5001); }, "Описание слишком велико"},
        {"changelog_50", [](J& c) { alpha(c)["changelog"] = string_list("запись ", 50); }, ""},
        {"changelog_51", [](J& c) { alpha(c)["changelog"] = string_list("запись ", 51); }, "Описание слишком велико"},
        {"path_before_name",
         [](J& c) { alpha(c)["artifact"] = "a//b"; alpha(c)["name"] = repeat("Я", 161); }, "Недопустимый путь: a//b"},

        {"screenshots_13", [](J& c) { alpha(c)["screenshots"] = string_list("shots/s", 13); },
         "Слишком много связанных объектов"},
        {"videos_4",
         [](J& c) {
             J v = alpha(c)["videos"][0];
             alpha(c)["videos"] = {v, v, v, v};
         },
         "Слишком много связанных объектов"},
        {"conflicts_31", [](J& c) { alpha(c)["conflicts"] = string_list("marivento.c", 31); },
         "Слишком много связанных объектов"},
        {"dependencies_31", [](J& c) { alpha(c)["dependencies"] = string_list("marivento.d", 31); },
         "Слишком много связанных объектов"},
        {"description_before_links",
         [](J& c) { alpha(c)["changelog"] = string_list("x", 51); alpha(c)["screenshots"] = string_list("s", 13); },
         "Описание слишком велико"},

        {"tags_20", [](J& c) { alpha(c)["tags"] = string_list("тег", 20); }, ""},
        {"tags_21", [](J& c) { alpha(c)["tags"] = string_list("тег", 21); }, "Слишком много тегов"},
        {"links_before_tags",
         [](J& c) { alpha(c)["tags"] = string_list("тег", 21); alpha(c)["conflicts"] = string_list("marivento.c", 31); },
         "Слишком много связанных объектов"},
        {"tag_blank_unicode_space", [](J& c) { alpha(c)["tags"] = {" \u3000\t"}; }, "Неверный или повторяющийся тег"},
        {"tag_empty", [](J& c) { alpha(c)["tags"] = {""}; }, "Неверный или повторяющийся тег"},
        {"tag_40_cyrillic", [](J& c) { alpha(c)["tags"] = {repeat("ы", 40)}; }, ""},
        {"tag_41", [](J& c) { alpha(c)["tags"] = {repeat("ы", 41)}; }, "Неверный или повторяющийся тег"},
        {"tag_40_armenian", [](J& c) { alpha(c)["tags"] = {repeat("ա", 40)}; }, ""},
        {"tag_40_outside_the_first_plane", [](J& c) { alpha(c)["tags"] = {repeat("\U0001F600", 40)}; }, ""},
        {"tag_41_outside_the_first_plane", [](J& c) { alpha(c)["tags"] = {repeat("\U0001F600", 41)}; },
         "Неверный или повторяющийся тег"},
        {"tag_blank_no_break_space", [](J& c) { alpha(c)["tags"] = {"\u00a0\u2007"}; }, "Неверный или повторяющийся тег"},
        {"tags_differ_in_greek_case", [](J& c) { alpha(c)["tags"] = {"Σοφία", "ΣΟΦΊΑ"}; }, "Неверный или повторяющийся тег"},
        {"tags_differ_in_armenian_case", [](J& c) { alpha(c)["tags"] = {"Բարև", "բարև"}; }, "Неверный или повторяющийся тег"},
        {"tag_comma", [](J& c) { alpha(c)["tags"] = {"бой,танки"}; }, "Неверный или повторяющийся тег"},
        {"tags_differ_in_cyrillic_case", [](J& c) { alpha(c)["tags"] = {"Бой", "БОЙ"}; }, "Неверный или повторяющийся тег"},
        {"tags_differ_in_latin_case", [](J& c) { alpha(c)["tags"] = {"ui", "UI"}; }, "Неверный или повторяющийся тег"},

        {"icon_one_letter", [](J& c) { alpha(c)["icon"] = "icons/a.png"; }, ""},
        {"icon_null", [](J& c) { alpha(c)["icon"] = nullptr; }, ""},
        {"icon_outside_icons", [](J& c) { alpha(c)["icon"] = "shots/a.png"; }, "Неверный путь иконки"},
        {"icon_not_png", [](J& c) { alpha(c)["icon"] = "icons/a.jpg"; }, "Неверный путь иконки"},
        {"icon_bad_path", [](J& c) { alpha(c)["icon"] = "icons/../a.png"; }, "Недопустимый путь: icons/../a.png"},
        {"tags_before_icon",
         [](J& c) { alpha(c)["tags"] = {""}; alpha(c)["icon"] = "a.jpg"; }, "Неверный или повторяющийся тег"},
        {"screenshot_bad_path", [](J& c) { alpha(c)["screenshots"] = {"shots/a b.png"}; },
         "Недопустимый путь: shots/a b.png"},
        {"icon_before_screenshot",
         [](J& c) { alpha(c)["icon"] = "a.png"; alpha(c)["screenshots"] = {"/x"}; }, "Неверный путь иконки"},

        {"video_bad_path", [](J& c) { alpha(c)["videos"][0]["artifact"] = "videos\\a.mp4"; },
         "Недопустимый путь: videos\\a.mp4"},
        {"video_upper_case_ending", [](J& c) { alpha(c)["videos"][0]["artifact"] = "videos/a.MP4"; },
         "Неверный формат видео"},
        {"video_title_161", [](J& c) { alpha(c)["videos"][0]["title"] = repeat("в", 161); }, "Неверный формат видео"},
        {"video_poster_bad_path", [](J& c) { alpha(c)["videos"][0]["poster"] = "posters/"; }, "Недопустимый путь: posters/"},
        {"video_minimal", [](J& c) { alpha(c)["videos"] = {{{"artifact", "v.mp4"}}}; }, ""},

        {"dependency_on_itself", [](J& c) { alpha(c)["dependencies"] = {"marivento.alpha"}; }, "Неверная зависимость"},
        {"dependency_not_an_id", [](J& c) { alpha(c)["dependencies"] = {"beta"}; }, "Неверная зависимость"},
        {"conflict_with_itself", [](J& c) { alpha(c)["conflicts"] = {"marivento.alpha"}; }, "Неверная зависимость"},
        {"dependency_only_a_conflict", [](J& c) { alpha(c)["dependencies"] = {"marivento.gamma"}; },
         "Зависимость marivento.gamma отсутствует в каталоге"},
        {"dependency_on_a_later_release",
         [](J& c) { c["mods"][1]["dependencies"] = {"marivento.alpha"}; }, ""},
        {"later_release_checked_before_dependencies",
         [](J& c) {
             alpha(c)["dependencies"] = {"marivento.gamma"};
             c["mods"][1]["bytes"] = 0;
         },
         "Неверные размер или хеш marivento.beta"},

        {"launcher_missing", [](J& c) { c.erase("launcher"); }, ""},
        {"launcher_20", [](J& c) { copy_launcher(c, 20); }, ""},
        {"launcher_21", [](J& c) { copy_launcher(c, 21); }, "Слишком много выпусков приложения"},
        {"mod_checked_before_launcher_count", [](J& c) { copy_launcher(c, 21); c["mods"][1]["id"] = "x"; },
         "Неверные id или версия мода"},
        {"launcher_version", [](J& c) { app(c)["version"] = "1.2"; }, "Неверный выпуск приложения"},
        {"launcher_bytes_0", [](J& c) { app(c)["bytes"] = 0; }, "Неверный выпуск приложения"},
        {"launcher_sha", [](J& c) { app(c)["sha256"] = "abc"; }, "Неверный выпуск приложения"},
        {"launcher_linux", [](J& c) { app(c)["platform"] = "linux-x64"; }, ""},
        {"launcher_platform", [](J& c) { app(c)["platform"] = "Windows-x64"; }, "Неподдерживаемая платформа"},
        {"launcher_release_before_platform",
         [](J& c) { app(c)["platform"] = "macos-arm64"; app(c)["bytes"] = 134217729; }, "Неверный выпуск приложения"},
        {"launcher_artifact", [](J& c) { app(c)["artifact"] = "launcher/"; }, "Недопустимый путь: launcher/"},
        {"platform_before_artifact",
         [](J& c) { app(c)["platform"] = "macos"; app(c)["artifact"] = "/x"; }, "Неподдерживаемая платформа"},
    };
}

class ParseCatalogCase : public testing::TestWithParam<Case> {};

TEST_P(ParseCatalogCase, AcceptsOrRefusesWithItsMessage) {
    J doc = base_catalog();
    GetParam().mutate(doc);
    auto result = parse_catalog(doc.dump());
    if (GetParam().error.empty()) {
        ASSERT_TRUE(result.has_value()) << result.error().full_text();
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().short_text(), GetParam().error) << result.error().full_text();
        if (GetParam().error == kRead) {
            EXPECT_GE(result.error().messages.size(), 2u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Mutations, ParseCatalogCase, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ParseCatalog, ReadsEveryKeyAndAppliesDefaults) {
    J doc = base_catalog();
    alpha(doc)["sha256"] = std::string(32, 'A') + std::string(32, 'f');
    app(doc)["sha256"] = std::string(64, 'E');
    auto c = parse_catalog(doc.dump());
    ASSERT_TRUE(c.has_value()) << c.error().full_text();
    EXPECT_EQ(c->schema, 4u);
    EXPECT_EQ(c->title, "Каталог");
    ASSERT_EQ(c->mods.size(), 2u);

    const ModRelease& a = c->mods[0];
    EXPECT_EQ(a.id, "marivento.alpha");
    EXPECT_EQ(a.test_game_versions, std::vector<std::string>{"1.2.3.5"});
    EXPECT_EQ(a.sha256, std::string(32, 'a') + std::string(32, 'f'));  // kept in lower case
    EXPECT_EQ(a.tags, (std::vector<std::string>{"Бой", " бой "}));    // kept as written
    EXPECT_EQ(a.icon, "icons/alpha.png");
    ASSERT_EQ(a.videos.size(), 1u);
    EXPECT_EQ(a.videos[0], (Video{"videos/alpha.mp4", "posters/alpha.jpg", "Обзор"}));
    EXPECT_EQ(a.release_status, ReleaseStatus::Release);
    EXPECT_TRUE(a.for_new_game);

    const ModRelease& b = c->mods[1];
    EXPECT_EQ(b.id, "marivento.beta");
    EXPECT_EQ(b.category, "");
    EXPECT_EQ(b.published, "");
    EXPECT_FALSE(b.icon.has_value());
    EXPECT_TRUE(b.tags.empty() && b.changelog.empty() && b.screenshots.empty() && b.videos.empty() &&
                b.dependencies.empty() && b.conflicts.empty() && b.test_game_versions.empty());
    EXPECT_EQ(b.release_status, ReleaseStatus::Release);
    EXPECT_FALSE(b.for_new_game);

    ASSERT_EQ(c->launcher.size(), 1u);
    EXPECT_EQ(c->launcher[0].sha256, std::string(64, 'e'));
    EXPECT_EQ(c->launcher[0].changelog, std::vector<std::string>{"Исправления"});
}

// Every record in the array form: its values in key order, trailing ones left out.
TEST(ParseCatalog, ArrayFormsReadLikeObjects) {
    auto as_array = [](const J& object) {
        J a = J::array();
        for (const auto& [key, value] : object.items()) a.push_back(value);
        return a;
    };
    J doc = base_catalog();
    J objects = doc;
    J& a = alpha(doc);
    a["videos"][0] = as_array(a["videos"][0]);
    a = as_array(a);
    J beta = as_array(doc["mods"][1]);
    beta.insert(beta.begin() + 6, J::array());  // test_game_versions; the array stops after "bytes"
    doc["mods"][1] = beta;
    app(doc) = as_array(app(doc));
    J top = as_array(doc);

    auto from_arrays = parse_catalog(top.dump());
    auto from_objects = parse_catalog(objects.dump());
    ASSERT_TRUE(from_arrays.has_value()) << from_arrays.error().full_text();
    ASSERT_TRUE(from_objects.has_value());
    EXPECT_EQ(*from_arrays, *from_objects);

    // The array form has no room for an unknown key.
    J longer = as_array(objects);
    longer.push_back(1);
    auto refused = parse_catalog(longer.dump());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().short_text(), kRead);
}

TEST(ParseCatalog, SizeBoundComesFirst) {
    std::string text = base_catalog().dump();
    text.resize(kMaxCatalogBytes, ' ');  // white space after the document is allowed
    auto exact = parse_catalog(text);
    EXPECT_TRUE(exact.has_value()) << exact.error().full_text();

    text.push_back(' ');
    auto over = parse_catalog(text);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().full_text(), "Каталог слишком велик");

    auto garbage = parse_catalog(std::string(kMaxCatalogBytes + 1, '{'));
    ASSERT_FALSE(garbage.has_value());
    EXPECT_EQ(garbage.error().full_text(), "Каталог слишком велик");
}

TEST(ParseCatalog, ModCountBound) {
    J doc = base_catalog();
    doc["mods"] = J::array();
    for (int i = 0; i < 500; ++i) doc["mods"].push_back(minimal_mod(fmt::format("marivento.m{}", i), "1.0.0"));
    auto five_hundred = parse_catalog(doc.dump());
    EXPECT_TRUE(five_hundred.has_value()) << five_hundred.error().full_text();

    doc["mods"].push_back(minimal_mod("marivento.m500", "1.0.0"));
    auto over = parse_catalog(doc.dump());
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().full_text(), "Неподдерживаемый формат каталога");
}

TEST(ParseCatalog, SyntaxErrorsAreReaderErrors) {
    std::string valid = base_catalog().dump();
    for (std::string text : {valid + "x", std::string(R"({"schema":4,"schema":4,"title":"","mods":[]})"),
                             valid.substr(0, valid.size() - 1), std::string("\xff"), std::string()}) {
        auto result = parse_catalog(text);
        ASSERT_FALSE(result.has_value()) << text;
        EXPECT_EQ(result.error().short_text(), kRead);
        EXPECT_GE(result.error().messages.size(), 2u);
    }
}

TEST(FindRelease, FirstExactMatchOrError) {
    Catalog c;
    c.mods.push_back(ModRelease{.id = "marivento.a", .version = "1.0.0"});
    c.mods.push_back(ModRelease{.id = "marivento.b", .version = "1.0.0"});
    c.mods.push_back(ModRelease{.id = "marivento.a", .version = "2.0.0"});
    auto found = find_release(c, "marivento.a");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->version, "1.0.0");
    auto missing = find_release(c, "marivento.A");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().full_text(), "Мод marivento.A не найден");
}

}  // namespace
}  // namespace zode
