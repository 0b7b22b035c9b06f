#pragma once

// A ".mtmod" package: a ZIP archive judged by its central directory, with a
// meta.xml at its top level that says what the mod is and what data it owns.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "config_data/owned_data.hpp"
#include "core/error.hpp"
#include "core/hash.hpp"

namespace zode {

struct PackageMeta {
    std::string id;
    std::string version;
    std::string name;
    std::string description;
    std::string author;  // empty without an author element
    // Present exactly when meta.xml has an owned_data element.
    std::optional<std::vector<std::string>> owned_data;
    std::optional<std::vector<DataGroup>> data_groups;

    friend bool operator==(const PackageMeta&, const PackageMeta&) = default;
};

inline constexpr std::uint64_t kMaxPackageBytes = 134'217'728;         // 128 MiB
inline constexpr std::uint64_t kMaxPackageEntries = 4'096;
inline constexpr std::uint64_t kMaxUnpackedEntry = 134'217'728;
inline constexpr std::uint64_t kMaxUnpackedTotal = 268'435'456;        // 256 MiB
inline constexpr std::uint64_t kMaxMetaXmlBytes = 65'536;

Result<PackageMeta> validate_package(BytesView bytes);

namespace package {

// The value of a meta.xml element: the text directly inside it, before any
// nested element, comment or processing instruction, trimmed of Unicode white
// space.
std::string element_text(const pugi::xml_node& element);
// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);
bool element_text_is_blank(std::string_view text);

}  // namespace package

// The quick look of the folder scan: the first "id" element of meta.xml of the
// package file at `path`, read without reading the whole package. Any failure
// means "not a usable package".
Result<std::string> peek_package_id(const std::filesystem::path& path);

}  // namespace zode
