// The owned_data element of meta.xml. Input: the mod id on the first line,
// then the element's XML.
#include <pugixml.hpp>

#include "config_data/owned_data.hpp"
#include "core/json.hpp"
#include "fuzz/harness.hpp"
#include "package/owned_data_xml.hpp"

ZODE_FUZZ_TARGET(owned_data) {
    using namespace zode;
    using namespace zode::fuzz;
    // The mod id comes before the first newline; input with no newline is refused.
    const auto newline = input.find('\n');
    if (newline == std::string_view::npos) return false;
    const std::string id(input.substr(0, newline));
    const std::string_view xml = input.substr(newline + 1);
    pugi::xml_document document;
    // Comments, processing instructions and whitespace-only text are kept, so the owned_data
    // reader sees them.
    const auto flags = pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_ws_pcdata;
    if (!document.load_buffer(xml.data(), xml.size(), flags, pugi::encoding_utf8)) return false;

    auto groups = parse_owned_data(id, document.document_element());
    if (!groups) return false;
    // Validating parsed groups must change nothing, so the parser already returns them in checked
    // form.
    check(validate_data_groups(id, *groups) == *groups, "the groups are not in their checked form");
    auto paths = flatten_group_paths(id, *groups);
    check(paths.has_value(), "checked groups do not flatten");
    check(validate_data_paths(id, *paths) == *paths, "the paths are not in their checked form");
    // Merging with itself must be the identity.
    check(merge_data_groups(id, *groups, *groups) == *groups, "merging the groups with themselves changed them");
    for (const DataGroup& group : *groups) {
        // Each group goes through compact JSON text and strict parsing, and must read back equal.
        auto again = data_group_from_json(json::parse_strict(json::compact(data_group_to_json(group))).value());
        check(again.has_value() && *again == group, "group {} does not read back from JSON", group.id);
        check(category_display_name(group.id).has_value(), "unknown category {}", group.id);
    }
    return true;
}
