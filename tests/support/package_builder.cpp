#include "support/package_builder.hpp"

namespace zode::test {

std::string meta_xml(const MetaXml& meta) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<" + meta.root + ">\n";
    xml += "  <id>" + meta.id + "</id>\n";
    xml += "  <version>" + meta.version + "</version>\n";
    xml += "  <name>" + meta.name + "</name>\n";
    xml += "  <description>" + meta.description + "</description>\n";
    if (meta.author) xml += "  <author>" + *meta.author + "</author>\n";
    if (!meta.owned_data.empty()) xml += "  " + meta.owned_data + "\n";
    xml += "</" + meta.root + ">\n";
    return xml;
}

std::string build_package(const std::string& meta_text, const std::vector<ZipEntry>& others) {
    std::vector<ZipEntry> entries;
    entries.push_back({.name = "meta.xml", .data = meta_text});
    entries.insert(entries.end(), others.begin(), others.end());
    return build_zip(entries);
}

std::string build_package(const MetaXml& meta, const std::vector<ZipEntry>& others) {
    return build_package(meta_xml(meta), others);
}

std::string owned_paths_xml(const std::vector<std::string>& paths) {
    std::string xml = "<owned_data>";
    for (const auto& p : paths) xml += "<path>" + p + "</path>";
    return xml + "</owned_data>";
}

}  // namespace zode::test
