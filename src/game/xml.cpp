#include "game/xml.hpp"

#include <fmt/format.h>

namespace zode {

Result<std::unique_ptr<pugi::xml_document>> parse_xml(std::string_view text) {
    auto doc = std::make_unique<pugi::xml_document>();
    // Document types are parsed into the tree only to refuse them.
    unsigned options = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_doctype;
    auto result = doc->load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!result) return fail(fmt::format("{} (позиция {})", result.description(), result.offset));
    for (auto child : doc->children())
        if (child.type() == pugi::node_doctype) return fail("Объявление типа документа в XML не допускается");
    return doc;
}

std::string_view element_text(const pugi::xml_node& node) {
    for (auto child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) return child.value();
    return {};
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

}  // namespace zode
