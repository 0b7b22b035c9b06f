// The catalog document: what it accepts reads back the same when written
// again, in the object and in the array form, and the visible releases are
// drawn from it.
#include <set>

#include "catalog/catalog.hpp"
#include "core/ascii.hpp"
#include "core/json.hpp"
#include "core/mod_id.hpp"
#include "fuzz/harness.hpp"

namespace zode::fuzz {
namespace {

using json::Ordered;

// A record as an object, or as an array of its values in key order.
struct RecordWriter {
    // Declared before out, so the initializer of out can read it when the writer is built as
    // RecordWriter{as_array}.
    bool as_array;
    Ordered out = as_array ? Ordered::array() : Ordered::object();
    RecordWriter& put(const char* key, Ordered value) {
        // In the array form the key is dropped and values go in call order, so the put calls below
        // must follow the record's key order.
        if (as_array) out.push_back(std::move(value));
        else out[key] = std::move(value);
        return *this;
    }
};

// An absent text is written as JSON null.
Ordered optional_text(const std::optional<std::string>& text) { return text ? Ordered(*text) : Ordered(nullptr); }

// Writes every field of each mod, video and launcher release, with the release status written as
// "test" or "release", in either the object or the array form.
Ordered write_catalog(const Catalog& c, bool as_array) {
    Ordered mods = Ordered::array();
    for (const ModRelease& m : c.mods) {
        Ordered videos = Ordered::array();
        for (const Video& v : m.videos)
            videos.push_back(RecordWriter{as_array}.put("artifact", v.artifact).put("poster", optional_text(v.poster))
                                 .put("title", v.title).out);
        mods.push_back(RecordWriter{as_array}
                           .put("id", m.id).put("name", m.name).put("description", m.description)
                           .put("author", m.author).put("version", m.version).put("game_versions", m.game_versions)
                           .put("test_game_versions", m.test_game_versions).put("artifact", m.artifact)
                           .put("filename", m.filename).put("sha256", m.sha256).put("bytes", m.bytes)
                           .put("category", m.category).put("tags", m.tags).put("icon", optional_text(m.icon))
                           .put("published", m.published).put("changelog", m.changelog)
                           .put("screenshots", m.screenshots).put("videos", std::move(videos))
                           .put("dependencies", m.dependencies).put("conflicts", m.conflicts)
                           .put("release_status", m.release_status == ReleaseStatus::Test ? "test" : "release")
                           .put("for_new_game", m.for_new_game)
                           .out);
    }
    Ordered launcher = Ordered::array();
    for (const LauncherRelease& l : c.launcher)
        launcher.push_back(RecordWriter{as_array}.put("platform", l.platform).put("version", l.version)
                               .put("artifact", l.artifact).put("sha256", l.sha256).put("bytes", l.bytes)
                               .put("changelog", l.changelog).out);
    return RecordWriter{as_array}.put("schema", c.schema).put("title", c.title).put("mods", std::move(mods))
        .put("launcher", std::move(launcher)).out;
}

// Checks one view of the catalog. The catalog's own fields must be kept, no key may be shown
// twice, and test releases may appear only with include_test. Test versions must be cleared, and
// every shown release must match one in the catalog by id, version and artifact.
void check_view(const Catalog& catalog, std::optional<std::string_view> version, bool include_test) {
    const Catalog view = visible_releases(catalog, version, include_test);
    check(view.schema == catalog.schema && view.title == catalog.title && view.launcher == catalog.launcher,
          "the view changed the catalog's own fields");
    std::set<std::string> keys;
    for (const ModRelease& shown : view.mods) {
        // All service ids share one key, so at most one service mod may be shown in a view.
        const std::string key = is_service_id(shown.id) ? std::string(ServiceModIds::notifier) : shown.id;
        check(keys.insert(key).second, "{} shown twice", key);
        check(include_test || shown.release_status == ReleaseStatus::Release, "a test release shown without tests");
        check(shown.test_game_versions.empty(), "the view kept test versions");
        bool drawn = std::ranges::any_of(catalog.mods, [&](const ModRelease& m) {
            return m.id == shown.id && m.version == shown.version && m.artifact == shown.artifact;
        });
        check(drawn, "{} {} is not a release of the catalog", shown.id, shown.version);
    }
}

}  // namespace
}  // namespace zode::fuzz

ZODE_FUZZ_TARGET(catalog) {
    using namespace zode;
    using namespace zode::fuzz;
    auto catalog = parse_catalog(input);
    // A refused input is not a finding; returning false only tells the replay it was not accepted.
    if (!catalog) return false;
    for (bool as_array : {false, true}) {
        const std::string text = json::compact(write_catalog(*catalog, as_array));
        auto again = parse_catalog(text);
        // broken does not return, so *again below is only reached when the written text was
        // accepted.
        check(again.has_value(), "the written catalog is refused: {}", again ? "" : again.error().full_text());
        check(*again == *catalog, "the written catalog reads back different ({} form)", as_array ? "array" : "object");
    }
    // A sorted set, so each game version is tried once, whether it appears as a normal or a test
    // version.
    std::set<std::string> versions;
    for (const ModRelease& m : catalog->mods) {
        check(find_release(*catalog, m.id).has_value(), "{} not found", m.id);
        // Digests must be stored in lower case, whatever case the document used.
        check(m.sha256 == ascii_lower(m.sha256), "digest of {} kept upper case", m.id);
        versions.insert(m.game_versions.begin(), m.game_versions.end());
        versions.insert(m.test_game_versions.begin(), m.test_game_versions.end());
    }
    for (bool include_test : {false, true}) {
        check_view(*catalog, std::nullopt, include_test);
        std::size_t tried = 0;
        // Only the first 16 versions in sorted order get a view checked, both with and without
        // test releases.
        for (const std::string& v : versions)
            if (tried++ < 16) check_view(*catalog, v, include_test);
    }
    return true;
}
