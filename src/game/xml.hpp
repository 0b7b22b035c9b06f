#pragma once

// XML as the client checks read it: UTF-8, no document type declarations,
// whitespace text kept so that "the first text child" means what it says.

#include <memory>
#include <string_view>

#include <pugixml.hpp>

#include "core/error.hpp"
#include "core/xml.hpp"

namespace zode::game {

// The parser's own text on failure.
Result<std::unique_ptr<pugi::xml_document>> parse_xml(std::string_view text);
// The node's first text child (PCDATA or CDATA); empty when none.
std::string_view element_text(const pugi::xml_node& node);

}  // namespace zode::game
