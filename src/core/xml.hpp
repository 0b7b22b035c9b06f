#pragma once

// The XML helpers every reader shares: a parse that refuses document type
// declarations, element names without their prefix, and a walk over a tree.

#include <functional>
#include <memory>
#include <string_view>

#include <pugixml.hpp>

#include "core/error.hpp"

namespace zode::xml {

// UTF-8 text parsed with pugixml's defaults plus `options`; document types are
// parsed into the tree only to refuse them. The parser's own text on failure.
Result<std::unique_ptr<pugi::xml_document>> parse_refusing_doctype(std::string_view text, unsigned options = 0);
// An element's name without its namespace prefix.
std::string_view local_name(const pugi::xml_node& node);
// Every element below `node` in document order until `visit` returns false.
void for_each_element(const pugi::xml_node& node, const std::function<bool(const pugi::xml_node&)>& visit);

}  // namespace zode::xml
