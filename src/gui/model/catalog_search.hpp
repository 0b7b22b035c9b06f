#pragma once

// The catalog list's search and filters, kept cheap for every frame: each
// entry's texts are lower-cased once per change of the view, the query once
// per change of the search text, and matching is a plain byte search.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.hpp"
#include "install_lifecycle/service_mod.hpp"

namespace zode::gui {

// Values in the order of the filter chips.
enum class ListFilter { All, Installed, Updates, NotInstalled };
inline constexpr std::array<ListFilter, 4> kListFilters = {ListFilter::All, ListFilter::Installed,
                                                           ListFilter::Updates, ListFilter::NotInstalled};

// The search text as a query: trimmed of Unicode white space, lower-cased.
struct SearchQuery {
    enum class Kind { Everything, Nothing, Tag, Text };
    Kind kind = Kind::Everything;
    std::string needle;  // the tag, or the text to find

    friend bool operator==(const SearchQuery&, const SearchQuery&) = default;
};
SearchQuery parse_search_query(std::string_view search_text);

// One entry's lower-cased texts.
struct SearchTexts {
    // name, description, author, id, category and the tags, joined by single blanks
    std::string haystack;
    std::vector<std::string> tags;
};
SearchTexts search_texts(const ModRelease& release);
bool query_matches(const SearchQuery& query, const SearchTexts& texts);

// A byte search for one needle, prepared once for many haystacks.
class TextSearcher {
public:
    explicit TextSearcher(std::string_view needle);
    TextSearcher(const TextSearcher&) = delete;
    TextSearcher& operator=(const TextSearcher&) = delete;
    bool operator()(std::string_view haystack) const;

private:
    std::string needle_;
    std::boyer_moore_horspool_searcher<std::string::const_iterator> searcher_;
};

// Unicode lower case; Unicode white space trimmed at both ends.
std::string lower_text(std::string_view text);
std::string_view trim_text(std::string_view text);

// What the cached flags were computed from besides the revision: a change the
// revision missed still shows in one of these.
struct ViewFingerprint {
    std::uint64_t revision = 0;
    std::size_t mods = 0;
    std::size_t installed = 0;
    std::size_t pending = 0;
    std::size_t local_only = 0;
    std::optional<std::string> game_version;
    bool test_releases = false;

    friend bool operator==(const ViewFingerprint&, const ViewFingerprint&) = default;
};

// The footer's counts, found again only when the view's fingerprint changes.
struct UpdatesCache {
    std::optional<ViewFingerprint> built_for;
    std::vector<ModRelease> mods;  // installed mods with an update in the catalog
    UpdateReadiness readiness;     // of the open folder; empty without one
};

// The list the catalog screen draws: indices into the catalog view's mods
// that pass the current filter and search, and the entry count of each filter.
struct CatalogListing {
    std::vector<std::size_t> visible;
    std::array<std::size_t, 4> counts{};
};

struct CatalogSearchCache {
    std::optional<ViewFingerprint> built_for;
    std::vector<SearchTexts> texts;       // per entry of the view
    std::vector<std::uint8_t> filter_bits;  // per entry: bit n for kListFilters[n]
    std::optional<std::string> query_source;
    SearchQuery query;
    std::string trimmed_lower;  // the trimmed, lower-cased search text
    std::optional<ListFilter> listed_filter;
    bool listing_stale = true;
    CatalogListing listing;
    // the selection last checked against `listing`
    std::optional<std::string> followed_selection;
};

}  // namespace zode::gui
