#include "support/mod_package.hpp"

#include <fmt/format.h>

#include "support/zip_writer.hpp"

namespace zode::test {

std::string build_mod_package(const ModPackageSpec& spec) {
    std::string meta = fmt::format("<root><id>{}</id><version>{}</version><name>{}</name><description></description>",
                                   spec.id, spec.version, spec.name);
    if (spec.owned_data) meta += fmt::format("<owned_data>{}</owned_data>", *spec.owned_data);
    meta += "</root>";
    return build_zip({{.name = "meta.xml", .data = meta}, {.name = "res/readme.txt", .data = spec.content}});
}

}  // namespace zode::test
