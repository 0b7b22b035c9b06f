/*
 * Table-driven tests for visible_releases, which reduces a catalog to at most one shown release
 * per mod key for an optional client version and a test flag. Each ReleaseCase holds the catalog
 * mods, the client version, include_test and the expected Shown rows in output order. The single
 * parameterized test wraps the mods in a Catalog with fixed schema, title and launcher fields,
 * then checks three things: that those fields pass through, that each returned mod has
 * test_game_versions cleared, and that the projected rows equal the expected list. The cases show
 * the two service ids sharing one key.
 */
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/catalog.hpp"

namespace zode {
namespace {

// Short aliases keep each table row on one or two lines.
constexpr ReleaseStatus T = ReleaseStatus::Test;
constexpr ReleaseStatus R = ReleaseStatus::Release;
// The cases show these two ids competing for one slot: a release listing the client beats a
// greater one, and only one of them is ever shown.
const std::string kNotifier = "marivento.trv_updates";
const std::string kLegacy = "marivento.verdalio_updater";

// The status defaults to a plain release with no test game versions, so most rows only give id,
// version and game versions.
ModRelease rel(std::string id, std::string version, std::vector<std::string> game_versions, ReleaseStatus status = R,
               std::vector<std::string> test_versions = {}) {
    ModRelease m;
    m.id = std::move(id);
    m.version = std::move(version);
    m.game_versions = std::move(game_versions);
    m.release_status = status;
    m.test_game_versions = std::move(test_versions);
    return m;
}

// What the view shows of one release.
struct Shown {
    std::string id;
    std::string version;
    ReleaseStatus status = R;
    std::vector<std::string> game_versions;
    // Defaulted equality lets EXPECT_EQ compare whole vectors of rows member by member.
    friend bool operator==(const Shown&, const Shown&) = default;
};

// Found by gtest through argument-dependent lookup, so a mismatch prints rows like "id 1.0.0 test
// [v1 ]" instead of raw bytes.
void PrintTo(const Shown& s, std::ostream* os) {
    *os << s.id << " " << s.version << (s.status == T ? " test [" : " release [");
    for (const auto& v : s.game_versions) *os << v << " ";
    *os << "]";
}

// An empty version means no client version is known, so only the greatest version can decide.
struct ReleaseCase {
    const char* name;
    std::vector<ModRelease> mods;
    std::optional<std::string> version;
    bool include_test;
    std::vector<Shown> shown;
};

// Failures name the case, not a dump of its bytes.
void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

// W differs from V only in its last component, so a release listing one never matches the other.
const std::string V = "1.2.3.4";
const std::string W = "1.2.3.5";

std::vector<ReleaseCase> release_cases() {
    return {
        {"empty", {}, V, false, {}},
        {"prefers_release_listing_client",
         {rel("marivento.a", "1.2.0", {V}), rel("marivento.a", "1.3.0", {W})}, V, false,
         {{"marivento.a", "1.2.0", R, {V}}}},
        {"greatest_without_client",
         {rel("marivento.a", "1.2.0", {V}), rel("marivento.a", "1.3.0", {W})}, std::nullopt, false,
         {{"marivento.a", "1.3.0", R, {W}}}},
        {"greatest_when_neither_lists_client",
         {rel("marivento.a", "1.3.0", {W}), rel("marivento.a", "1.2.0", {W})}, V, false,
         {{"marivento.a", "1.3.0", R, {W}}}},
        {"first_wins_equal_versions",
         {rel("marivento.a", "1.2", {V, "9.9.9.9"}), rel("marivento.a", "1.02", {V})}, V, false,
         {{"marivento.a", "1.2", R, {V, "9.9.9.9"}}}},
        {"test_never_shown_without_flag", {rel("marivento.a", "1.0.0", {V}, T)}, V, false, {}},
        {"test_versions_dropped_without_flag",
         {rel("marivento.a", "1.0.0", {V}, R, {W})}, W, false, {{"marivento.a", "1.0.0", R, {V}}}},
        {"test_release_for_client_version",
         {rel("marivento.a", "1.0.0", {V}, R, {W, "1.2.3.6"})}, W, true, {{"marivento.a", "1.0.0", T, {W}}}},
        {"test_versions_not_matching_client",
         {rel("marivento.a", "1.0.0", {V}, R, {W})}, "1.2.3.6", true, {{"marivento.a", "1.0.0", R, {V}}}},
        {"test_versions_without_client",
         {rel("marivento.a", "1.0.0", {V}, R, {W})}, std::nullopt, true, {{"marivento.a", "1.0.0", R, {V}}}},
        {"ordinary_test_and_release_greatest_wins",
         {rel("marivento.a", "1.0.0", {V}), rel("marivento.a", "2.0.0", {V}, T)}, V, true,
         {{"marivento.a", "2.0.0", T, {V}}}},
        {"service_ids_both_listing_notifier_wins",
         {rel(kNotifier, "1.0.0", {V}), rel(kLegacy, "5.0.0", {V})}, V, false, {{kNotifier, "1.0.0", R, {V}}}},
        {"service_ids_notifier_later_in_catalog",
         {rel(kLegacy, "5.0.0", {V}), rel(kNotifier, "1.0.0", {V})}, V, false, {{kNotifier, "1.0.0", R, {V}}}},
        {"service_ids_only_legacy_lists_client",
         {rel(kNotifier, "1.0.0", {W}), rel(kLegacy, "5.0.0", {V})}, V, false, {{kLegacy, "5.0.0", R, {V}}}},
        {"service_release_beats_greater_test",
         {rel(kNotifier, "2.0.0", {V}, T), rel(kNotifier, "1.0.0", {V})}, V, true, {{kNotifier, "1.0.0", R, {V}}}},
        {"service_release_beats_test_of_other_id",
         {rel(kNotifier, "2.0.0", {V}, T), rel(kLegacy, "1.0.0", {V})}, std::nullopt, true,
         {{kLegacy, "1.0.0", R, {V}}}},
        {"service_test_listing_client_beats_release_not_listing",
         {rel(kNotifier, "2.0.0", {V}, T), rel(kNotifier, "3.0.0", {W})}, V, true, {{kNotifier, "2.0.0", T, {V}}}},
        {"service_key_ordering",
         {rel("marivento.zz", "1.0.0", {V}), rel(kLegacy, "1.0.0", {V}), rel("marivento.aa", "1.0.0", {V}),
          rel("marivento.u", "1.0.0", {V})},
         V, false,
         {{"marivento.aa", "1.0.0", R, {V}}, {kLegacy, "1.0.0", R, {V}}, {"marivento.u", "1.0.0", R, {V}},
          {"marivento.zz", "1.0.0", R, {V}}}},
    };
}

class VisibleReleasesCase : public testing::TestWithParam<ReleaseCase> {};

TEST_P(VisibleReleasesCase, ShowsOneReleasePerKey) {
    const ReleaseCase& c = GetParam();
    Catalog catalog;
    // Distinct non-mod values make the pass-through checks below meaningful.
    catalog.schema = 4;
    catalog.title = "Каталог";
    catalog.mods = c.mods;
    catalog.launcher.push_back(LauncherRelease{"windows-x64", "0.1.24", "launcher/a.exe", std::string(64, 'a'), 1, {}});

    // The view points into c.version, which lives in the test parameter for the whole call.
    std::optional<std::string_view> v;
    if (c.version) v = *c.version;
    Catalog view = visible_releases(catalog, v, c.include_test);

    EXPECT_EQ(view.schema, catalog.schema);
    EXPECT_EQ(view.title, catalog.title);
    EXPECT_EQ(view.launcher, catalog.launcher);
    std::vector<Shown> shown;
    for (const ModRelease& m : view.mods) {
        // The id is streamed so a failure names the offending mod.
        EXPECT_TRUE(m.test_game_versions.empty()) << m.id;
        shown.push_back({m.id, m.version, m.release_status, m.game_versions});
    }
    EXPECT_EQ(shown, c.shown);
}

// The row name becomes the test name, so each name must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, VisibleReleasesCase, testing::ValuesIn(release_cases()),
                         [](const testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zode
