#include "source/source.hpp"

#include <algorithm>
#include <cctype>

#include "core/hash.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"
#include "repository/tuf_root.hpp"

namespace zode {

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kSourceKeys = {"schema", "repository", "root_json", "root_sha256",
                                              "notifications_public"};

// The decoder's own account of why a text is not hexadecimal.
Result<std::string> decode_hex(std::string_view text) {
    if (text.size() % 2 != 0) return fail("Нечётное число шестнадцатеричных цифр");
    auto bytes = hex_decode(text);
    if (bytes) return std::move(*bytes);
    auto bad = std::ranges::find_if_not(text, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    return fail_f("Недопустимый шестнадцатеричный символ в позиции {}", bad - text.begin());
}

Status validate_notification_key(const json::Value& key) {
    const bool e_ok = key.is_object() && key.size() == 3 && key.contains("e") &&
                      (key.at("e").is_number_integer() || key.at("e").is_number_unsigned()) &&
                      key.at("e").get<std::int64_t>() == 65537;
    if (!e_ok) return fail("Неверный ключ уведомлений");

    const std::string modulus_hex = key.contains("n") && key.at("n").is_string() ? key.at("n").get<std::string>() : "";
    const std::string modulus = ZODE_TRY(decode_hex(modulus_hex));
    const bool fingerprint_ok = modulus_hex.size() == 512 && modulus.size() == 256 &&
                                static_cast<unsigned char>(modulus[0]) >= 0x80 && key.contains("key_id") &&
                                key.at("key_id").is_string() &&
                                key.at("key_id").get<std::string>() == sha256_hex(modulus).substr(0, 16);
    if (!fingerprint_ok) return fail("Отпечаток уведомлений не совпадает");
    return {};
}

}  // namespace

Result<Source> parse_source(std::string_view text) {
    json::Value value = ZODE_TRY(json::parse_strict(text));
    auto reader = ZODE_TRY(json::RecordReader::open(value, kSourceKeys, json::UnknownKeys::Refuse));
    Source source;
    source.schema = ZODE_TRY(reader.u32("schema"));
    source.repository = ZODE_TRY(reader.string("repository"));
    source.root_json = ZODE_TRY(reader.string("root_json"));
    source.root_sha256 = ZODE_TRY(reader.string("root_sha256"));
    source.notifications_public = *ZODE_TRY(reader.required("notifications_public"));
    return source;
}

std::string write_source_json(const Source& source) {
    json::Ordered document = json::Ordered::object();
    document["schema"] = source.schema;
    document["repository"] = source.repository;
    document["root_json"] = source.root_json;
    document["root_sha256"] = source.root_sha256;
    // Value keeps its keys sorted, so the copy lists them alphabetically.
    document["notifications_public"] = json::Ordered(source.notifications_public);
    return json::pretty(document);
}

Status validate_source(const Source& source) {
    if (source.schema != 1 ||
        (source.repository != DEFAULT_REPOSITORY_URL && source.repository != PUBLISHER_REPOSITORY_URL))
        return fail("Неверный серверный источник");
    if (source.root_json.size() > kMaxRootJsonBytes || sha256_hex(source.root_json) != source.root_sha256)
        return fail("Ключ источника изменён");
    const std::int64_t expires = ZODE_TRY(verify_self_signed_root(source.root_json));
    if (expires <= platform::unix_time()) return fail("Корневые метаданные источника истекли");
    return validate_notification_key(source.notifications_public);
}

Result<std::string> notifications_config(const Source& source) {
    ZODE_TRY(validate_source(source));
    const NotificationsConfig config{
        .feed_url = std::string(PUBLISHER_REPOSITORY_URL) + "notifications.json",
        .notifications_public = source.notifications_public,
    };
    json::Ordered document = json::Ordered::object();
    document["feed_url"] = config.feed_url;
    document["notifications_public"] = json::Ordered(config.notifications_public);
    document["schema"] = config.schema;
    return json::compact(document);
}

Result<Source> read_source_file(const fs::path& path) {
    auto info = ZODE_TRY(platform::entry_info(path));
    if (info.kind == platform::EntryKind::Missing) return fail(platform::not_found_error());
    // Only regular files: a FIFO or a device in its place must neither pass nor hang.
    if (info.kind != platform::EntryKind::File || info.size > kMaxSourceFileBytes)
        return fail("Неверный файл серверного источника");
    auto bytes = platform::read_file_bounded(path, kMaxSourceFileBytes);
    if (!bytes) {
        if (bytes.error().problem == platform::OpenProblem::NotFound ||
            bytes.error().problem == platform::OpenProblem::System)
            return fail(std::move(bytes.error().error));
        return fail("Неверный файл серверного источника");
    }
    Source source = ZODE_TRY(parse_source(*bytes));
    ZODE_TRY(validate_source(source));
    return source;
}

Status pin_source(const fs::path& path, const Source& source) {
    ZODE_TRY(validate_source(source));
    const fs::path folder = path.parent_path();
    if (folder.empty()) return fail("Нет папки настроек");
    ZODE_TRY(platform::create_directories_synced(folder));

    auto existing = platform::entry_info_follow(path);
    if (existing && existing->kind != platform::EntryKind::Missing) ZODE_TRY(read_source_file(path));

    const std::int64_t now_ns = platform::system_time_ns();
    if (now_ns < 0) return fail("Системное время раньше 1970 года");
    std::string temp = fmt::format("source-{}-{}.tmp", platform::process_id(), now_ns);
    return platform::replace_file_atomically(path, write_source_json(source), temp);
}

std::optional<Source> source_if_matching(const Source& source, std::string_view repository_url,
                                         std::string_view trusted_root) {
    if (source.repository != repository_url || source.root_json != trusted_root) return std::nullopt;
    return source;
}

}  // namespace zode
