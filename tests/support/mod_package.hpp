#pragma once

// ".mtmod" packages for tests: a ZIP archive with meta.xml and one content file.

#include <optional>
#include <string>

namespace zode::test {

struct ModPackageSpec {
    std::string id;
    std::string version;
    std::string name;
    // The inner XML of an owned_data element; none: no owned_data element.
    std::optional<std::string> owned_data;
    // Varies the bytes (and so the digest) of otherwise equal packages.
    std::string content = "content";
};

std::string build_mod_package(const ModPackageSpec& spec);

}  // namespace zode::test
