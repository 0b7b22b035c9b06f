#pragma once

// ".mtmod" packages for tests, on top of the ZIP writer.

#include <optional>
#include <string>
#include <vector>

#include "support/zip_writer.hpp"

namespace zode::test {

struct MetaXml {
    std::string id = "marivento.radio";
    std::string version = "1.0.0";
    std::string name = "Радио";
    std::string description = "Музыка в бою";
    std::optional<std::string> author;
    // The whole owned_data element as XML, e.g. "<owned_data><path>...</path></owned_data>".
    std::string owned_data;
    std::string root = "mod";
};

std::string meta_xml(const MetaXml& meta);
// meta.xml first, then the other entries.
std::string build_package(const std::string& meta_text, const std::vector<ZipEntry>& others = {});
std::string build_package(const MetaXml& meta = {}, const std::vector<ZipEntry>& others = {});
// A <owned_data> element with plain path children.
std::string owned_paths_xml(const std::vector<std::string>& paths);

}  // namespace zode::test
