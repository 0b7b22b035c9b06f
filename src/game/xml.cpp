/*
 * Parses client XML with document type declarations refused and whitespace text kept; element_text
 * returns the first PCDATA or CDATA child's value.
 */
#include "game/xml.hpp"

namespace zode::game {

Result<std::unique_ptr<pugi::xml_document>> parse_xml(std::string_view text) {
    return xml::parse_refusing_doctype(text, pugi::parse_ws_pcdata);
}

std::string_view element_text(const pugi::xml_node& node) {
    for (auto child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) return child.value();
    return {};
}

}  // namespace zode::game
