// The service packages lying in a version folder: found by a quick look at
// meta.xml, then read whole and validated.

#include <fmt/format.h>
#include <pugixml.hpp>

#include "core/hash.hpp"
#include "core/mod_id.hpp"
#include "core/utf8.hpp"
#include "core/xml.hpp"
#include "core/text.hpp"
#include "install/service_mods.hpp"
#include "package/package.hpp"
#include "package/zip_archive.hpp"
#include "platform/checked_files.hpp"
#include "platform/files.hpp"

namespace zode {

// The id child of meta.xml's root element; nullopt on any failure.
std::optional<std::string> peek_root_id(const std::filesystem::path& path) {
    auto file = platform::open_read(path);
    if (!file) return std::nullopt;
    auto archive = ZipArchive::open_file(std::move(*file));
    if (!archive) return std::nullopt;
    auto index = archive->find("meta.xml");
    if (!index) return std::nullopt;
    auto meta = archive->entry(*index);
    // The declared size is checked before reading, the read itself is bounded, and the text length
    // is checked once more below.
    if (!meta || meta->declared_size > kMaxMetaXmlBytes) return std::nullopt;
    auto read = archive->read(*index, kMaxMetaXmlBytes);
    if (!read) return std::nullopt;
    const std::string text = std::move(*read);
    if (text.size() > kMaxMetaXmlBytes) return std::nullopt;
    auto document = xml::parse_refusing_doctype(text);
    if (!document) return std::nullopt;
    // Only direct element children of the root are looked at, matched by local name so a namespace
    // prefix does not hide them; the first id found wins.
    for (pugi::xml_node child = (*document)->document_element().first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && xml::local_name(child) == "id") return package::element_text(child);
    return std::nullopt;
}

Result<std::map<std::string, std::string>> scan_service_packages(const GameClient& client, const ModRelease* release) {
    std::map<std::string, std::string> found;
    std::string folder = fmt::format("mods/{}", client.version);
    auto folder_path = ZODE_TRY(safe_join(client.root, folder));
    auto folder_info = platform::entry_info(folder_path);
    // A missing folder, or one whose info cannot be read, yields an empty map rather than an
    // error.
    if (!folder_info || folder_info->kind == platform::EntryKind::Missing) return found;
    auto entries = ZODE_TRY(platform::list_directory(folder_path));
    std::uint64_t budget = kServiceScanBudget;
    std::size_t counted = 0;
    for (const auto& entry : entries) {
        // Every listing entry counts toward the limit, including those skipped below.
        if (++counted > kMaxVersionFolderEntries) return fail("Слишком много пакетов модов");
        std::string name = utf8_lossy(entry.name);
        // The suffix test is case-insensitive on a lossy UTF-8 form of the name.
        if (!text::ascii_lower(name).ends_with(".mtmod")) continue;
        // The release's own file is skipped, so it never appears in the result.
        if (release && name == release->filename) continue;
        std::string rel = fmt::format("{}/{}", folder, name);
        auto path = ZODE_TRY(safe_join(client.root, rel));
        auto info = ZODE_TRY(platform::entry_info(path));
        // Directories, links and oversize files are skipped quietly rather than failing the scan.
        if (info.kind == platform::EntryKind::Directory || info.kind == platform::EntryKind::Link ||
            info.size > kMaxPackageBytes)
            continue;
        auto id = peek_root_id(path);
        if (!id || !is_service_id(*id)) continue;
        // Only service packages draw on the 256 MiB budget, and going past it fails the whole
        // scan.
        if (info.size > budget) return fail("Слишком много служебных пакетов");
        budget -= info.size;
        auto bytes = platform::read_file_bounded(path, kMaxPackageBytes);
        if (!bytes) return fail(bytes.error().error);
        auto meta = ZODE_TRY(validate_package(*bytes));
        // The id is checked again on the fully read bytes, since the quick look and this read are
        // separate opens of the file.
        if (!is_service_id(meta.id)) return fail("Служебный пакет изменился");
        if (release) {
            // Ranked like catalog releases: any notifier outranks the older
            // service mod, whatever the versions.
            ModRelease present;
            present.id = meta.id;
            present.version = meta.version;
            // Only id and version are filled, which is all cmp_service_releases reads.
            if (cmp_service_releases(present, *release) > 0)
                return fail("На ПК уже установлен более новый служебный мод");
        }
        // The key is the path relative to the game root; the value is the digest of the bytes
        // validated above.
        found.emplace(std::move(rel), sha256_hex(*bytes));
    }
    return found;
}

}  // namespace zode
