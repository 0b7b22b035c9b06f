#include "core/xml.hpp"

#include <fmt/format.h>

namespace zode::xml {

Result<std::unique_ptr<pugi::xml_document>> parse_refusing_doctype(std::string_view text, unsigned options) {
    auto doc = std::make_unique<pugi::xml_document>();
    options |= pugi::parse_default | pugi::parse_doctype;
    auto result = doc->load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!result) return fail(fmt::format("{} (позиция {})", result.description(), result.offset));
    for (auto child : doc->children())
        if (child.type() == pugi::node_doctype) return fail("Объявление типа документа в XML не допускается");
    return doc;
}

std::string_view local_name(const pugi::xml_node& node) {
    std::string_view name = node.name();
    if (const auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return name;
}

void for_each_element(const pugi::xml_node& node, const std::function<bool(const pugi::xml_node&)>& visit) {
    // Iterative pre-order walk: hostile nesting depth cannot exhaust the stack.
    pugi::xml_node current = node.first_child();
    while (current && current != node) {
        if (current.type() == pugi::node_element && !visit(current)) return;
        if (current.first_child()) {
            current = current.first_child();
            continue;
        }
        while (current != node && !current.next_sibling()) current = current.parent();
        if (current == node) return;
        current = current.next_sibling();
    }
}

}  // namespace zode::xml
