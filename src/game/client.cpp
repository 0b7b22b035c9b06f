#include "game/client.hpp"

#include <array>
#include <optional>

#include <pugixml.hpp>

#include "core/json.hpp"
#include "core/path_text.hpp"
#include "core/utf8.hpp"
#include "core/version.hpp"
#include "game/executable/executable.hpp"
#include "core/text.hpp"
#include "game/xml.hpp"
#include "platform/files.hpp"
#include "platform/names.hpp"
#include "platform/read_at.hpp"

namespace zode {

namespace {

namespace fs = std::filesystem;
using platform::EntryKind;

constexpr uint64_t kMaxXml = 262'144;
constexpr size_t kMaxPackagesFolderEntries = 512;

constexpr std::array<std::string_view, 5> kLeavableFolders = {"win64", "win32", "mods", "res_mods", "res"};
constexpr std::array<std::string_view, 4> kOptionalMarkerFiles = {"game_info.xml", "app_id.xml",
                                                                  "res/scripts_config.xml", "res/login_servers.xml"};
constexpr std::array<std::string_view, 5> kTestMarkerElements = {"environment", "client_type", "realm", "game_id",
                                                                 "app_id"};
constexpr std::array<std::string_view, 5> kTestTexts = {"ct", "test", "mt_ct", "wot_ct", "tanki_ct"};
constexpr std::array<std::string_view, 3> kTestTextParts = {"common_test", "supertest", "sandbox"};
constexpr std::array<std::string_view, 3> kExeTestParts = {"common test", "common_test", "общий тест"};
constexpr std::array<std::string_view, 6> kOtherPublisherMarkers = {
    "<realm>eu</realm>", "<realm>na</realm>", "<realm>asia</realm>", "wot_eu", "wot_asia", "wot_na"};
// The publisher's own markers: its name and its web domain.
constexpr std::array<std::string_view, 2> kPublisherMarkers = {"lesta", "lesta.ru"};

template <size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& parts) {
    for (auto part : parts)
        if (text.find(part) != std::string_view::npos) return true;
    return false;
}

template <size_t N>
bool equals_any(std::string_view text, const std::array<std::string_view, N>& values) {
    for (auto v : values)
        if (text == v) return true;
    return false;
}

bool is_regular_file_followed(const fs::path& path) {
    auto info = platform::entry_info_follow(path);
    return info && info->kind == EntryKind::File;
}

std::string version_from(const pugi::xml_document& doc) {
    std::string found;
    xml::for_each_element(doc, [&](const pugi::xml_node& element) {
        std::string_view name = element.name();
        if (name != "version" && name != "mod_version") return true;
        std::string_view value = game::element_text(element);
        size_t pos = 0;
        while (pos < value.size()) {
            size_t end = pos;
            while (end < value.size() && ((value[end] >= '0' && value[end] <= '9') || value[end] == '.')) ++end;
            std::string_view piece = value.substr(pos, end - pos);
            while (!piece.empty() && piece.front() == '.') piece.remove_prefix(1);
            while (!piece.empty() && piece.back() == '.') piece.remove_suffix(1);
            if (is_version_folder(piece)) {
                found = std::string(piece);
                return false;
            }
            pos = end + 1;
        }
        return true;
    });
    return found;
}

// The first `size` bytes of a regular file, nullopt when it is shorter or unreadable.
std::optional<std::string> read_prefix(const fs::path& path, size_t size) {
    auto file = platform::open_read(path);
    if (!file) return std::nullopt;
    auto bytes = platform::read_at(*file, 0, size);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

Status find_resource_package(const fs::path& root) {
    fs::path packages = platform::resolve_name(root, "res/packages");
    auto info = platform::entry_info_follow(packages);
    if (!info || info->kind != EntryKind::Directory) return fail("Не найдена папка ресурсов res/packages");
    auto entries = ZODE_TRY(platform::list_directory_bounded(packages, kMaxPackagesFolderEntries));
    for (const auto& entry : entries) {
        if (entry.kind == EntryKind::Directory || entry.kind == EntryKind::Link) continue;
        auto dot = entry.name.rfind('.');
        if (dot == std::string::npos || dot == 0 || !text::ascii_iequal(std::string_view(entry.name).substr(dot + 1), "pkg"))
            continue;
        auto first4 = read_prefix(packages / path_from_utf8(entry.name), 4);
        if (!first4) continue;
        if (*first4 == std::string_view("PK\x03\x04", 4)) return {};
    }
    return fail("Не найдены архивы игровых ресурсов res/packages/*.pkg");
}

}  // namespace

Result<std::string> read_xml_bounded(const fs::path& path) {
    auto meta = ZODE_TRY(platform::entry_info(path));
    if (meta.kind == EntryKind::Missing) return fail(platform::not_found_error());
    if (meta.kind != EntryKind::File) return fail("XML должен быть обычным файлом");
    if (meta.size > kMaxXml) return fail("XML слишком велик");
    auto bytes = platform::read_file_bounded(path, kMaxXml);
    if (!bytes) {
        switch (bytes.error().problem) {
        case platform::OpenProblem::TooLarge: return fail("XML слишком велик");
        case platform::OpenProblem::Link:
        case platform::OpenProblem::NotRegular: return fail("XML должен быть обычным файлом");
        default: return fail(std::move(bytes.error().error));
        }
    }
    if (auto problem = utf8_fault(*bytes)) return fail(*problem);
    return std::move(*bytes);
}

void collect_client_markers(std::string_view xml, std::string& marker_text, bool& test_flag) {
    auto doc = game::parse_xml(xml);
    if (!doc) return;
    auto visit = [&](const pugi::xml_node& node) {
        std::string value = text::unicode_lower(game::element_text(node));
        marker_text += value;
        marker_text += ' ';
        if (node.type() != pugi::node_element) return true;
        std::string_view name = node.name();
        if (name == "realm" && (value == "eu" || value == "na" || value == "asia")) marker_text += "<realm>" + value + "</realm>";
        for (const auto& attribute : node.attributes()) {
            marker_text += text::unicode_lower(attribute.value());
            marker_text += ' ';
        }
        if (equals_any(text::ascii_lower(name), kTestMarkerElements) &&
            (equals_any(value, kTestTexts) || contains_any(value, kTestTextParts)))
            test_flag = true;
        return true;
    };
    visit(**doc);
    xml::for_each_element(**doc, visit);
}

Result<fs::path> find_game_root(const fs::path& path, const platform::NameSearch& search) {
    fs::path current = ZODE_TRY_WRAP(platform::canonical_path(path), "Папка или файл игры не найдены");
    auto info = platform::entry_info(current);
    if (info && info->kind == EntryKind::File) {
        if (!current.has_parent_path() || current.parent_path() == current) return fail("Не найдена папка игры");
        current = current.parent_path();
    }
    for (int examined = 0; examined < 5; ++examined) {
        if (is_regular_file_followed(platform::resolve_name(current, "version.xml", platform::NameMatch::Ascii, search)))
            return current;
        std::string name = text::ascii_lower(path_to_utf8(current.filename()));
        bool leavable = equals_any(name, kLeavableFolders) || is_version_folder(name);
        fs::path parent = current.parent_path();
        if (!leavable || parent.empty() || parent == current) break;
        current = std::move(parent);
    }
    return fail("Выберите папку «Мир танков», содержащую version.xml, или файл EXE установленной игры");
}

Result<GameClient> inspect_client(const fs::path& path) {
    fs::path root = ZODE_TRY(find_game_root(path));
    auto root_info = platform::entry_info(root);
    if (!root_info || root_info->kind != EntryKind::Directory) return fail("Выберите папку игры");

    std::string version_xml =
        ZODE_TRY_WRAP(read_xml_bounded(platform::resolve_name(root, "version.xml")), "Не удалось прочитать version.xml");
    auto version_doc = ZODE_TRY(game::parse_xml(version_xml));
    std::string version = version_from(*version_doc);
    if (version.empty()) return fail("Не удалось определить версию игры");

    auto exe = find_client_exe(root);
    if (!exe) return fail("Не найден Windows EXE клиента с корректной структурой");

    std::string paths_xml =
        ZODE_TRY_WRAP(read_xml_bounded(platform::resolve_name(root, "paths.xml")), "Не найден paths.xml клиента игры");
    ZODE_TRY_WRAP(game::parse_xml(paths_xml), "Повреждён paths.xml клиента игры");

    ZODE_TRY(find_resource_package(root));

    std::string markers;
    bool test = false;
    collect_client_markers(version_xml, markers, test);
    collect_client_markers(paths_xml, markers, test);
    for (auto name : kOptionalMarkerFiles)
        if (auto xml = read_xml_bounded(platform::resolve_name(root, name))) collect_client_markers(*xml, markers, test);
    if (auto exe_text = read_exe_marker_text(platform::resolve_name(root, *exe))) {
        if (contains_any(*exe_text, kExeTestParts)) test = true;
        markers += *exe_text;
    }

    bool confirmed;
    if (contains_any(markers, kPublisherMarkers)) {
        confirmed = true;
    } else {
        bool russian = markers.find("мир танков") != std::string::npos;
        if (contains_any(markers, kOtherPublisherMarkers) && !russian)
            return fail("Выбран World of Tanks Wargaming. Поддерживается «Мир танков» Лесты.");
        confirmed = russian;
    }
    return GameClient{std::move(root), std::move(version), confirmed, test};
}

std::string display_path(const fs::path& path) {
    std::string shown = utf8_lossy(path_to_utf8(path));
    std::string_view view = shown;
    if (!view.starts_with("\\\\?\\")) return shown;
    std::string_view rest = view.substr(4);
    if (text::ascii_istarts_with(rest, "UNC\\")) return "\\\\" + std::string(rest.substr(4));
    auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (rest.size() >= 3 && is_letter(rest[0]) && rest[1] == ':' && rest[2] == '\\') return std::string(rest);
    return shown;
}

Result<std::string> write_client_json(const GameClient& client) {
    json::Ordered doc;
    doc["root"] = path_to_utf8(client.root);
    doc["version"] = client.version;
    doc["lesta_confirmed"] = client.lesta_confirmed;
    doc["test_client"] = client.test_client;
    // The strict writer: a root that is not valid Unicode is refused, not altered.
    try {
        return doc.dump(2);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace zode
