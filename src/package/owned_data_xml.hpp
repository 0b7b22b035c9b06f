#pragma once

// The owned_data element of meta.xml.

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "config_data/owned_data.hpp"
#include "core/error.hpp"

namespace zode {

// The values of the `path` children of an owned_data or group element.
Result<std::vector<std::string>> collect_owned_data_paths(const pugi::xml_node& element);
// The owned_data element of meta.xml -> the validated group list.
Result<std::vector<DataGroup>> parse_owned_data(std::string_view id, const pugi::xml_node& element);

}  // namespace zode
