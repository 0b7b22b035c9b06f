/*
 * Tests the owned_data rules: which config paths a mod id may claim and how lists and category
 * groups of them are checked, sorted, deduplicated and merged. Other tests parse the owned_data
 * element of meta.xml through validate_package, turn removal categories into paths and detect
 * clashes with other installed or pending mods. A mod id owns two roots under mods/configs, and a
 * path is accepted as one of them, inside one, or a root with a dotted suffix as its last
 * component. Paths must also be lowercase, valid and free of reserved names and launcher service
 * folders.
 */
#include "config_data/owned_data.hpp"

#include <gtest/gtest.h>

#include "install/removal_data.hpp"
#include "install/state.hpp"
#include "package/package.hpp"
#include "support/package_builder.hpp"

namespace zode {
namespace {

using Paths = std::vector<std::string>;
using Groups = std::vector<DataGroup>;

// R is the first owner root of kRadio and the base of most paths below.
constexpr std::string_view kRadio = "marivento.radio";
const std::string R = "mods/configs/marivento/radio";

// "ok" on success or the short error text, so every table compares one string.
template <class T>
std::string outcome(const Result<T>& r) {
    return r ? "ok" : r.error().short_text();
}

// owned_data as validate_package reads it, for marivento.radio.
Result<PackageMeta> with_owned(const std::string& owned_data) {
    test::MetaXml meta;
    meta.owned_data = owned_data;
    // Errors in the owned_data markup therefore surface from validate_package as a whole.
    return validate_package(test::build_package(meta));
}

// paths_xml(2, "p") gives "<path>p</path><path>p</path>".
std::string paths_xml(int n, const std::string& path) {
    std::string xml;
    for (int i = 0; i < n; ++i) xml += "<path>" + path + "</path>";
    return xml;
}

TEST(OwnerRoots, Table) {
    // Only the first dot becomes a slash: "marivento.a.b" maps to ".../marivento/a.b". Empty
    // segments, trailing dots, other prefixes and uppercase are rejected.
    EXPECT_EQ(owner_roots("marivento.radio").value(),
              (std::array<std::string, 2>{"mods/configs/marivento/radio", "mods/configs/marivento.radio"}));
    EXPECT_EQ(owner_roots("marivento.a.b").value()[0], "mods/configs/marivento/a.b");
    for (const char* bad : {"marivento.", "marivento.a..b", "marivento.a.", "marivento..a", "other.radio", "Marivento.x"})
        EXPECT_EQ(outcome(owner_roots(bad)), "Неверный владелец настроек") << bad;
}

TEST(PathsOverlap, Table) {
    struct Case {
        const char* a;
        const char* b;
        bool overlap;
    };
    // Overlap is by whole path components: equal paths or one inside the other overlap in either
    // order, while "a/bc" and "a.json" share only text with "a" and do not.
    for (const auto& c : std::vector<Case>{{"a", "a", true},
                                           {"a", "a/b", true},
                                           {"a/b", "a", true},
                                           {"a/b", "a/bc", false},
                                           {"a/bc", "a/b", false},
                                           {"a", "a.json", false},
                                           {"a/b/c", "a/b", true},
                                           {"x", "y", false}})
        EXPECT_EQ(paths_overlap(c.a, c.b), c.overlap) << c.a << " " << c.b;
}

TEST(ValidateDataPath, Table) {
    struct Case {
        std::string path;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {R, "ok"},
        {R + "/presets/a.json", "ok"},
        {R + ".json", "ok"},
        {"mods/configs/marivento.radio", "ok"},
        {"mods/configs/marivento.radio/x", "ok"},
        {"mods/configs/marivento.radio.bak", "ok"},
        {R + "x", "Путь данных mods/configs/marivento/radiox не принадлежит моду marivento.radio"},
        {R + ".d/x", "Путь данных mods/configs/marivento/radio.d/x не принадлежит моду marivento.radio"},
        {"mods/configs/marivento", "Служебные данные лаунчера не принадлежат отдельному моду"},
        {"mods/configs/marivento/verdalio", "Служебные данные лаунчера не принадлежат отдельному моду"},
        {"mods/configs/marivento/verdalio/state.json", "Служебные данные лаунчера не принадлежат отдельному моду"},
        {"mods/configs/marivento/trv/x", "Служебные данные лаунчера не принадлежат отдельному моду"},
        {"mods/configs/marivento/Radio", "Пути данных должны быть в нижнем регистре"},
        {"MODS/configs/other", "Пути данных должны быть в нижнем регистре"},
        {R + "/a b", "Недопустимый путь: mods/configs/marivento/radio/a b"},
        {R + "/con.json", "Зарезервированное имя: mods/configs/marivento/radio/con.json"},
        {"", "Недопустимый путь: "},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(validate_data_path(kRadio, c.path)), c.expected) << c.path;
    // An invalid owner fails before the path is looked at.
    EXPECT_EQ(outcome(validate_data_path("marivento.a..b", "mods/configs/marivento/a")), "Неверный владелец настроек");
}

TEST(ValidateDataPaths, SortsDeduplicatesAndKeepsOutermost) {
    // Duplicates go, and R + "/b" is dropped as covered by R. Sorting puts R + ".json" before R +
    // "/lists" because '.' sorts below '/'.
    EXPECT_EQ(validate_data_paths(kRadio, {R + "/b", R, R + "/b"}).value(), Paths{R});
    EXPECT_EQ(validate_data_paths(kRadio, {R + "/lists2", R + ".json", R + "/lists"}).value(),
              (Paths{R + ".json", R + "/lists", R + "/lists2"}));
    // The limit of 32 counts paths before deduplication, since 33 copies of one path fail.
    EXPECT_EQ(outcome(validate_data_paths(kRadio, Paths(33, R))), "Слишком много путей данных мода");
    EXPECT_EQ(outcome(validate_data_paths(kRadio, Paths(32, R))), "ok");
    EXPECT_EQ(outcome(validate_data_paths(kRadio, {R, "mods/configs/x"})),
              "Путь данных mods/configs/x не принадлежит моду marivento.radio");
    EXPECT_EQ(groups_from_plain_paths(kRadio, {}).value(), Groups{});
    // Plain paths are reduced the same way and wrapped in a single unclassified group; no paths
    // give no groups.
    EXPECT_EQ(groups_from_plain_paths(kRadio, {R + "/b", R}).value(), (Groups{{"unclassified", {R}}}));
}

TEST(ValidateDataGroups, Table) {
    struct Case {
        const char* what;
        Groups groups;
        std::string expected;
    };
    Groups seven;
    for (int i = 0; i < 7; ++i) seven.push_back({"other", {R + "/" + std::to_string(i)}});
    Paths many;
    for (int i = 0; i < 20; ++i) many.push_back(R + "/p" + std::to_string(i));
    Paths more;
    for (int i = 0; i < 13; ++i) more.push_back(R + "/q" + std::to_string(i));
    // At most six groups, known and non-empty categories each used once, and no overlap between
    // groups. A shared text prefix is fine, and the limit of 32 paths counts all groups together.
    // Unclassified is valid in stored groups.
    const std::vector<Case> cases = {
        {"seven groups", seven, "Слишком много категорий данных"},
        {"unknown category", {{"music", {R}}}, "Неверная категория данных"},
        {"empty group", {{"playlists", {}}}, "Неверная категория данных"},
        {"bad path", {{"cache", {"mods/x"}}}, "Путь данных mods/x не принадлежит моду marivento.radio"},
        {"repeated category", {{"cache", {R + "/a"}}, {"cache", {R + "/b"}}}, "Повторяющаяся категория данных"},
        {"nested across groups", {{"settings", {R + "/lists"}}, {"playlists", {R + "/lists/a"}}},
         "Пути разных категорий пересекаются; выборочная очистка небезопасна"},
        {"shared prefix only", {{"settings", {R + "/lists"}}, {"playlists", {R + "/lists2"}}}, "ok"},
        {"33 paths in all", {{"settings", many}, {"cache", more}}, "Слишком много путей данных мода"},
        {"stored unclassified", {{"unclassified", {R}}}, "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(validate_data_groups(kRadio, c.groups)), c.expected) << c.what;

    // The output puts playlists ahead of other whatever the input order and sorts paths inside
    // each group.
    EXPECT_EQ(validate_data_groups(kRadio, {{"other", {R + "/o"}}, {"playlists", {R + "/b", R + "/a"}}}).value(),
              (Groups{{"playlists", {R + "/a", R + "/b"}}, {"other", {R + "/o"}}}));
    // Flattening joins the paths of all groups into one sorted list.
    EXPECT_EQ(flatten_group_paths(kRadio, {{"other", {R + "/o"}}, {"playlists", {R + "/a"}}}).value(),
              (Paths{R + "/a", R + "/o"}));
}

TEST(ParseOwnedData, Table) {
    struct Case {
        const char* what;
        std::string xml;
        std::string expected;
    };
    // meta.xml allows at most eight paths, counted across groups and duplicates alike.
    // Unclassified and unknown categories, extra attributes and other element names are refused as
    // categories. A bare path among groups counts as a group without id.
    const std::vector<Case> cases = {
        {"nine identical paths", "<owned_data>" + paths_xml(9, R) + "</owned_data>", "Слишком много owned_data в meta.xml"},
        {"two groups of five",
         "<owned_data><group id=\"settings\">" + paths_xml(5, R + "/s") + "</group><group id=\"cache\">" +
             paths_xml(5, R + "/c") + "</group></owned_data>",
         "Слишком много owned_data в meta.xml"},
        {"nine in one group", "<owned_data><group id=\"cache\">" + paths_xml(9, R) + "</group></owned_data>",
         "Слишком много owned_data в meta.xml"},
        {"group without paths", "<owned_data><group id=\"playlists\"/></owned_data>", "Неверная категория данных"},
        {"group unclassified", "<owned_data><group id=\"unclassified\">" + paths_xml(1, R) + "</group></owned_data>",
         "Неверная категория owned_data"},
        {"unknown group", "<owned_data><group id=\"music\">" + paths_xml(1, R) + "</group></owned_data>",
         "Неверная категория owned_data"},
        {"second attribute", "<owned_data><group id=\"cache\" x=\"1\">" + paths_xml(1, R) + "</group></owned_data>",
         "Неверная категория owned_data"},
        {"other element with id", "<owned_data><set id=\"cache\">" + paths_xml(1, R) + "</set></owned_data>",
         "Неверная категория owned_data"},
        {"path among groups", "<owned_data><group id=\"cache\">" + paths_xml(1, R) + "</group>" + paths_xml(1, R) +
                                  "</owned_data>",
         "Категория данных без id"},
        {"attribute on owned_data", "<owned_data kind=\"x\"/>", "Неверное описание данных мода"},
        {"attribute on path", "<owned_data><path a=\"b\">" + R + "</path></owned_data>", "Неверный путь owned_data"},
        {"element in path", "<owned_data><path>" + R + "<x/></path></owned_data>", "Неверный путь owned_data"},
        {"empty path", "<owned_data><path/></owned_data>", "Недопустимый путь: "},
        {"group path with element", "<owned_data><group id=\"cache\"><file>x</file></group></owned_data>",
         "Неверный путь owned_data"},
        {"eight paths", "<owned_data>" + paths_xml(8, R) + "</owned_data>", "ok"},
        {"namespace declaration", "<owned_data xmlns=\"urn:zode\">" + paths_xml(1, R) + "</owned_data>", "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(with_owned(c.xml)), c.expected) << c.what;

    // Comments and processing instructions are skipped and the path text is trimmed; text after a
    // comment inside a path is dropped, leaving only R + "/a".
    const auto commented = with_owned("<owned_data>\n <!-- mine -->\n <path> " + R + "/a <!-- x --> ignored</path>"
                                      "<?pi?></owned_data>");
    ASSERT_TRUE(commented) << commented.error().full_text();
    EXPECT_EQ(commented->owned_data, Paths{R + "/a"});
}

TEST(ResolveRemovalCategories, Table) {
    const Groups groups = {{"settings", {R + "/s"}}, {"cache", {R + "/c", R + "/d"}}};
    // The paths of the chosen categories are joined and sorted; choosing none gives no paths.
    EXPECT_EQ(resolve_removal_categories(kRadio, groups, {"cache"}).value(), (Paths{R + "/c", R + "/d"}));
    EXPECT_EQ(resolve_removal_categories(kRadio, groups, {"cache", "settings"}).value(),
              (Paths{R + "/c", R + "/d", R + "/s"}));
    EXPECT_EQ(resolve_removal_categories(kRadio, groups, {}).value(), Paths{});
    EXPECT_EQ(outcome(resolve_removal_categories(kRadio, groups, {"history"})), "Неизвестная категория удаления");
    // A category absent from the groups counts as unknown even if its name is valid.
    EXPECT_EQ(outcome(resolve_removal_categories(kRadio, {}, {"cache"})), "Неизвестная категория удаления");
    // The groups are validated even when nothing is chosen.
    EXPECT_EQ(outcome(resolve_removal_categories(kRadio, {{"cache", {}}}, {})), "Неверная категория данных");
}

TEST(CheckModDataOwnership, ForeignRootsAndPaths) {
    const Paths b_paths = {"mods/configs/marivento/b.c"};
    EXPECT_EQ(outcome(validate_data_paths("marivento.b", b_paths)), "ok");

    // marivento.b claims ".../marivento/b.c", which is the first root of the installed
    // marivento.b.c, so they clash even though that install lists no owned_data.
    State state;
    state.installed["marivento.b.c"] = Installed{};
    EXPECT_EQ(outcome(check_mod_data_ownership(state, "marivento.b", b_paths)),
              "Настройки marivento.b пересекаются с данными marivento.b.c");

    State pending;
    // A pending mod clashes only through overlapping paths, and a mod's own entry is never
    // compared with itself.
    pending.pending["marivento.other"] = Installed{.owned_data = Paths{"mods/configs/marivento.other"}};
    EXPECT_EQ(outcome(check_mod_data_ownership(pending, "marivento.b", {"mods/configs/marivento/b"})), "ok");
    EXPECT_EQ(outcome(check_mod_data_ownership(pending, "marivento.other", {"mods/configs/marivento.other"})), "ok")
        << "a mod never clashes with itself";
    // A path inside another mod's listed path clashes, and an invalid other owner fails on its
    // own.
    EXPECT_EQ(outcome(check_foreign_roots("marivento.x", {"mods/configs/marivento/shared/x"}, "marivento.y",
                                          {"mods/configs/marivento/shared"})),
              "Настройки marivento.x пересекаются с данными marivento.y");
    EXPECT_EQ(outcome(check_foreign_roots("marivento.x", {"mods/configs/marivento/x"}, "bad", {})),
              "Неверный владелец настроек");
}

TEST(MergeDataGroups, Table) {
    const Groups groups = {{"settings", {R + "/s"}}, {"history", {R + "/h"}}};
    // Merging groups with themselves or with nothing yields the validated old groups.
    EXPECT_EQ(merge_data_groups(kRadio, groups, groups).value(), validate_data_groups(kRadio, groups).value());
    EXPECT_EQ(merge_data_groups(kRadio, groups, {}).value(), validate_data_groups(kRadio, groups).value());

    const Groups old_groups = {{"settings", {R + "/s/inner"}}, {"history", {R + "/h"}}};
    const Groups new_groups = {{"settings", {R + "/s"}}};
    // Old paths covered by a new path are dropped, and categories only the old release had are
    // kept.
    EXPECT_EQ(merge_data_groups(kRadio, old_groups, new_groups).value(),
              (Groups{{"settings", {R + "/s"}}, {"history", {R + "/h"}}}));

    // An old path now under another category of the new release stays with the new one.
    EXPECT_EQ(merge_data_groups(kRadio, {{"cache", {R + "/x/y"}}}, {{"other", {R + "/x"}}}).value(),
              (Groups{{"other", {R + "/x"}}}));
    // Invalid old groups make the merge fail.
    EXPECT_EQ(outcome(merge_data_groups(kRadio, {{"cache", {}}}, groups)), "Неверная категория данных");
}

TEST(CategoryNames, Table) {
    // Known categories get display names; unknown ones give nullopt, so callers must handle the
    // absence.
    EXPECT_EQ(category_display_name("playlists"), "Плейлисты");
    EXPECT_EQ(category_display_name("unclassified"), "Данные без разделения на категории");
    EXPECT_EQ(category_display_name("music"), std::nullopt);
}

TEST(DataGroupJson, ReadsObjectAndArrayForms) {
    const DataGroup expected{"cache", {R + "/c"}};
    // Both the object form and the two-element array form read to the same group. Extra keys or
    // missing paths are rejected, and writing always uses the object form with id before paths.
    EXPECT_EQ(data_group_from_json(json::parse_strict(R"({"id":"cache","paths":["mods/configs/marivento/radio/c"]})").value()).value(),
              expected);
    EXPECT_EQ(data_group_from_json(json::parse_strict(R"(["cache",["mods/configs/marivento/radio/c"]])").value()).value(),
              expected);
    EXPECT_FALSE(data_group_from_json(json::parse_strict(R"({"id":"cache","paths":[],"x":1})").value()));
    EXPECT_FALSE(data_group_from_json(json::parse_strict(R"({"id":"cache"})").value()));
    EXPECT_EQ(json::compact(data_group_to_json(expected)), R"({"id":"cache","paths":["mods/configs/marivento/radio/c"]})");
}

}  // namespace
}  // namespace zode
