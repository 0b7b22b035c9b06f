#include "gui/model/catalog_search.hpp"

#include <algorithm>
#include <functional>

#include "core/text.hpp"
#include "package/package.hpp"

namespace zode::gui {

std::string lower_text(std::string_view text) { return text::unicode_lower(text); }

std::string_view trim_text(std::string_view text) { return package::trim_white_space(text); }

SearchQuery parse_search_query(std::string_view search_text) {
    const std::string query = lower_text(trim_text(search_text));
    if (query.starts_with('#')) {
        std::string_view tag = trim_text(std::string_view(query).substr(1));
        if (tag.empty()) return {SearchQuery::Kind::Nothing, {}};
        return {SearchQuery::Kind::Tag, std::string(tag)};
    }
    if (query.empty()) return {SearchQuery::Kind::Everything, {}};
    return {SearchQuery::Kind::Text, query};
}

SearchTexts search_texts(const ModRelease& release) {
    std::string joined;
    for (const std::string* part : {&release.name, &release.description, &release.author, &release.id,
                                    &release.category}) {
        joined += *part;
        joined += ' ';
    }
    SearchTexts texts;
    texts.tags.reserve(release.tags.size());
    for (std::size_t i = 0; i < release.tags.size(); ++i) {
        if (i) joined += ' ';
        joined += release.tags[i];
        texts.tags.push_back(lower_text(release.tags[i]));
    }
    texts.haystack = lower_text(joined);
    return texts;
}

bool query_matches(const SearchQuery& query, const SearchTexts& texts) {
    switch (query.kind) {
        case SearchQuery::Kind::Everything: return true;
        case SearchQuery::Kind::Nothing: return false;
        case SearchQuery::Kind::Tag:
            for (const auto& tag : texts.tags)
                if (tag == query.needle) return true;
            return false;
        case SearchQuery::Kind::Text: return TextSearcher(query.needle)(texts.haystack);
    }
    return false;
}

// Lead bytes of Cyrillic UTF-8 repeat on every other byte, which makes a
// first-byte scan crawl; a skip table over the whole needle does not.
TextSearcher::TextSearcher(std::string_view needle)
    : needle_(needle), searcher_(needle_.begin(), needle_.end()) {}

bool TextSearcher::operator()(std::string_view haystack) const {
    return std::search(haystack.begin(), haystack.end(), searcher_) != haystack.end();
}

}  // namespace zode::gui
