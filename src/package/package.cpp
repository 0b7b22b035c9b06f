#include "package/package.hpp"

#include <limits>
#include <set>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "core/hash.hpp"
#include "core/mod_id.hpp"
#include "core/relative_path.hpp"
#include "core/utf8.hpp"
#include "core/version.hpp"
#include "core/xml.hpp"
#include "package/owned_data_xml.hpp"
#include "package/zip_archive.hpp"

namespace zode {

using package::element_text;
using package::element_text_is_blank;
using xml::local_name;

namespace {

constexpr std::uint32_t kFileTypeMask = 0xF000;
constexpr std::uint32_t kSymlinkType = 0xA000;

std::string strip_trailing_slashes(std::string name) {
    while (!name.empty() && name.back() == '/') name.pop_back();
    return name;
}

// meta.xml as text: bounded by what is inflated, not by what the archive claims.
Result<std::string> read_meta_text(const ZipArchive& archive, std::uint64_t index) {
    auto text = ZODE_TRY(archive.read(index, kMaxMetaXmlBytes));
    if (text.size() > kMaxMetaXmlBytes) return fail("meta.xml слишком велик");
    if (auto fault = utf8_fault(text)) return fail(*fault);
    return text;
}

bool mentions_dtd(const std::string& text) {
    std::string upper;
    // The root rules: the user's locale (Turkish "i" to "İ") must not hide "<!entity".
    icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(upper);
    return upper.find("<!DOCTYPE") != std::string::npos || upper.find("<!ENTITY") != std::string::npos;
}

// A well-formed document with exactly one root element. Comments and
// processing instructions are kept as nodes, so an element's text stops at them.
Status parse_xml(pugi::xml_document& document, const std::string& text) {
    const auto flags = pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_ws_pcdata;
    const auto parsed = document.load_buffer(text.data(), text.size(), flags, pugi::encoding_utf8);
    if (!parsed) return fail(fmt::format("{} at offset {}", parsed.description(), parsed.offset));
    std::size_t roots = 0;
    for (auto node : document.children()) {
        if (node.type() == pugi::node_element) ++roots;
        if ((node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) &&
            !element_text_is_blank(node.value()))
            return fail("text outside the root element");
    }
    if (roots != 1) return fail(roots == 0 ? "no root element" : "more than one root element");
    return {};
}

Result<std::string> single_child_value(const pugi::xml_node& root, std::string_view name) {
    std::optional<std::string> value;
    for (auto child : root.children()) {
        if (child.type() != pugi::node_element || local_name(child) != name) continue;
        if (value) return fail_f("Отсутствующее или повторяющееся поле {}", name);
        value = element_text(child);
    }
    if (!value) return fail_f("Отсутствующее или повторяющееся поле {}", name);
    return *value;
}

std::size_t count_children(const pugi::xml_node& root, std::string_view name) {
    std::size_t n = 0;
    for (auto child : root.children())
        if (child.type() == pugi::node_element && local_name(child) == name) ++n;
    return n;
}

pugi::xml_node first_child(const pugi::xml_node& root, std::string_view name) {
    for (auto child : root.children())
        if (child.type() == pugi::node_element && local_name(child) == name) return child;
    return {};
}

Result<PackageMeta> read_meta(const std::string& text) {
    if (mentions_dtd(text)) return fail("DTD в meta.xml запрещён");
    pugi::xml_document document;
    if (auto parsed = parse_xml(document, text); !parsed) return fail("Неверный meta.xml", parsed.error());
    const auto root = document.document_element();
    PackageMeta meta;
    meta.id = ZODE_TRY(single_child_value(root, "id"));
    meta.version = ZODE_TRY(single_child_value(root, "version"));
    meta.name = ZODE_TRY(single_child_value(root, "name"));
    meta.description = ZODE_TRY(single_child_value(root, "description"));
    if (count_children(root, "author") > 0) meta.author = ZODE_TRY(single_child_value(root, "author"));
    if (!is_mod_id(meta.id) || !is_game_version(meta.version))
        return fail("Неподдерживаемые id или версия в meta.xml");
    const auto owned = count_children(root, "owned_data");
    if (owned > 1) return fail("Повторяющийся owned_data в meta.xml");
    if (owned == 1) {
        auto groups = ZODE_TRY(parse_owned_data(meta.id, first_child(root, "owned_data")));
        meta.owned_data = ZODE_TRY(flatten_group_paths(meta.id, groups));
        meta.data_groups = std::move(groups);
    }
    return meta;
}

}  // namespace

bool package::element_text_is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::string_view package::trim_white_space(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string package::element_text(const pugi::xml_node& element) {
    std::string text;
    for (auto child : element.children()) {
        if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) break;
        text += child.value();
    }
    return std::string(trim_white_space(text));
}

Result<PackageMeta> validate_package(BytesView bytes) {
    if (bytes.empty() || bytes.size() > kMaxPackageBytes) return fail("Пакет слишком велик");
    auto archive = ZipArchive::open_bytes(bytes);
    if (!archive) return fail("Пакет не является mtmod", archive.error());
    if (archive->count() > kMaxPackageEntries) return fail("Слишком много файлов в пакете");

    std::set<std::string> seen;
    std::uint64_t total = 0;
    std::optional<std::string> meta_text;
    for (std::uint64_t i = 0; i < archive->count(); ++i) {
        const auto entry = ZODE_TRY(archive->entry(i));
        auto name = strip_trailing_slashes(entry.name);
        ZODE_TRY(validate_relative_path(name));
        if (!seen.insert(name).second) return fail("Повторяющийся файл в пакете");
        if (entry.unix_mode && (*entry.unix_mode & kFileTypeMask) == kSymlinkType)
            return fail("Ссылки в пакете запрещены");
        if (entry.declared_size > std::numeric_limits<std::uint64_t>::max() - total)
            return fail("Слишком большой пакет");
        total += entry.declared_size;
        if (total > kMaxUnpackedTotal || entry.declared_size > kMaxUnpackedEntry)
            return fail("Распакованный пакет слишком велик");
        if (name == "meta.xml") {
            if (entry.declared_size > kMaxMetaXmlBytes) return fail("meta.xml слишком велик");
            meta_text = ZODE_TRY(read_meta_text(*archive, i));
        }
    }
    if (!meta_text) return fail("В пакете нет meta.xml");
    return read_meta(*meta_text);
}

Result<std::string> peek_package_id(const std::filesystem::path& path) {
    auto file = platform::open_read(path);
    if (!file) return fail(std::move(file.error().error));
    auto archive = ZODE_TRY(ZipArchive::open_file(std::move(*file)));
    const auto index = archive.find("meta.xml");
    if (!index) return fail("В пакете нет meta.xml");
    const auto entry = ZODE_TRY(archive.entry(*index));
    if (entry.declared_size > kMaxMetaXmlBytes) return fail("meta.xml слишком велик");
    const auto text = ZODE_TRY(read_meta_text(archive, *index));
    if (mentions_dtd(text)) return fail("DTD в meta.xml запрещён");
    pugi::xml_document document;
    ZODE_TRY(parse_xml(document, text));
    const auto id_element = document.find_node([](const pugi::xml_node& node) {
        return node.type() == pugi::node_element && local_name(node) == "id";
    });
    const auto id = id_element ? element_text(id_element) : std::string();
    if (!is_mod_id(id)) return fail("Неподдерживаемые id или версия в meta.xml");
    return id;
}

}  // namespace zode
