#include "package/owned_data_xml.hpp"

#include <algorithm>

#include "core/xml.hpp"
#include "package/package.hpp"

namespace zode {

namespace {

// Namespace declarations are not attributes of the element they sit on.
std::vector<pugi::xml_attribute> real_attributes(const pugi::xml_node& node) {
    std::vector<pugi::xml_attribute> out;
    for (auto a : node.attributes()) {
        const std::string_view name = a.name();
        if (name == "xmlns" || name.starts_with("xmlns:")) continue;
        out.push_back(a);
    }
    return out;
}

std::vector<pugi::xml_node> child_elements(const pugi::xml_node& node) {
    std::vector<pugi::xml_node> out;
    for (auto child : node.children())
        if (child.type() == pugi::node_element) out.push_back(child);
    return out;
}

}  // namespace

Result<std::vector<std::string>> collect_owned_data_paths(const pugi::xml_node& element) {
    std::vector<std::string> values;
    for (const auto& child : child_elements(element)) {
        if (xml::local_name(child) != "path" || !real_attributes(child).empty() || !child_elements(child).empty())
            return fail("Неверный путь owned_data");
        values.push_back(package::element_text(child));
    }
    if (values.size() > kMaxMetaDataPaths) return fail("Слишком много owned_data в meta.xml");
    return values;
}

Result<std::vector<DataGroup>> parse_owned_data(std::string_view id, const pugi::xml_node& element) {
    if (!real_attributes(element).empty()) return fail("Неверное описание данных мода");
    const auto children = child_elements(element);
    const bool plain =
        std::all_of(children.begin(), children.end(), [](const pugi::xml_node& c) { return xml::local_name(c) == "path"; });
    if (plain) {
        const auto values = ZODE_TRY(collect_owned_data_paths(element));
        return groups_from_plain_paths(id, values);
    }
    std::vector<DataGroup> groups;
    std::size_t total = 0;
    for (const auto& child : children) {
        const auto attributes = real_attributes(child);
        const auto id_attribute = std::find_if(attributes.begin(), attributes.end(),
                                               [](const pugi::xml_attribute& a) { return std::string_view(a.name()) == "id"; });
        if (id_attribute == attributes.end()) return fail("Категория данных без id");
        const std::string category = id_attribute->value();
        if (xml::local_name(child) != "group" || attributes.size() > 1 || category == kUnclassifiedCategory ||
            !data_category(category))
            return fail("Неверная категория owned_data");
        auto paths = ZODE_TRY(collect_owned_data_paths(child));
        total += paths.size();
        groups.push_back({category, std::move(paths)});
    }
    if (total > kMaxMetaDataPaths) return fail("Слишком много owned_data в meta.xml");
    return validate_data_groups(id, groups);
}

}  // namespace zode
