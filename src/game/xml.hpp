#pragma once

// XML as the client checks read it: UTF-8, no document type declarations,
// whitespace text kept so that "the first text child" means what it says.

#include <functional>
#include <memory>
#include <string_view>

#include <pugixml.hpp>

#include "core/error.hpp"

namespace zode {

// The parser's own text on failure.
Result<std::unique_ptr<pugi::xml_document>> parse_xml(std::string_view text);
// The node's first text child (PCDATA or CDATA); empty when none.
std::string_view element_text(const pugi::xml_node& node);
// Every element below `node` in document order until `visit` returns false.
void for_each_element(const pugi::xml_node& node, const std::function<bool(const pugi::xml_node&)>& visit);

}  // namespace zode
