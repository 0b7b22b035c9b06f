/*
 * Loads and saves the install state of one game root. The journal file under the root is read with
 * size and record-count bounds and parsed strictly, refusing unknown keys. Every record is then
 * re-checked before the version folder is scanned for hand-copied .mtmod packages, which are
 * adopted into `installed`. The scan must run after the journal is loaded, because it skips ids
 * whose journal record points at a different file. Serialisation writes the keys in a fixed order
 * and leaves out adopted copies and `per_mod_auto`.
 */
#include "install/state.hpp"

#include <algorithm>

#include "core/path_text.hpp"
#include "core/ascii.hpp"
#include "core/hash.hpp"
#include "core/mod_id.hpp"
#include "core/relative_path.hpp"
#include "core/utf8.hpp"
#include "core/version.hpp"
#include "game/client.hpp"
#include "install/removal_data.hpp"
#include "platform/checked_files.hpp"
#include "platform/files.hpp"

namespace zode {

namespace fs = std::filesystem;

namespace {

// The only top-level keys the strict reader accepts; a state.json carrying any other key is
// refused.
const std::vector<std::string> kStateKeys = {"schema",       "installed",    "pending", "notifications",
                                             "auto_update", "per_mod_auto", "seen"};
const std::vector<std::string> kInstalledKeys = {"version", "game_version", "file",
                                                 "sha256",  "owned_data",   "data_groups"};

// Each member value goes through `read_value` together with its key, and the first failing value
// aborts the whole map.
template <class T, class ReadValue>
Result<std::map<std::string, T>> read_map(const json::Value& value, std::string_view what, ReadValue read_value) {
    if (!value.is_object()) return fail_f("Неверное значение \"{}\": ожидается объект", what);
    std::map<std::string, T> out;
    for (auto it = value.begin(); it != value.end(); ++it) out.emplace(it.key(), ZODE_TRY(read_value(it.value(), it.key())));
    return out;
}

// An absent key yields an empty map, so a file without "pending" has no pending records. A key
// that is present but not an object fails.
template <class T, class ReadValue>
Result<std::map<std::string, T>> optional_map(const json::RecordReader& reader, std::string_view key,
                                              ReadValue read_value) {
    const auto* value = reader.find(key);
    if (!value) return std::map<std::string, T>{};
    return read_map<T>(*value, key, read_value);
}

// An absent key reads as false. This is why a file lacking "notifications" loads false although
// the default state holds true.
Result<bool> optional_bool(const json::RecordReader& reader, std::string_view key) {
    if (!reader.has(key)) return false;
    return reader.boolean(key);
}

Result<Installed> read_installed(const json::Value& value, std::string_view) { return installed_from_json(value); }

// Ids in `left_out` are skipped. serialise_state passes `manual_ids`, so adopted copies never
// reach state.json and are adopted again by the next scan.
json::Ordered records_json(const std::map<std::string, Installed>& records,
                           const std::set<std::string>& left_out = {}) {
    json::Ordered out = json::Ordered::object();
    for (const auto& [id, record] : records)
        if (!left_out.contains(id)) out[id] = installed_to_json(record);
    return out;
}

// The stored path must be exactly the canonical one. For example, id x, version v and game_version
// g require "mods/g/x_v.mtmod".
Status recheck_record(const std::string& id, const Installed& record) {
    if (!is_mod_id(id) || !is_game_version(record.version) || !is_version_folder(record.game_version))
        return fail("Неверная запись журнала");
    if (record.file != fmt::format("mods/{}/{}_{}.mtmod", record.game_version, id, record.version))
        return fail("Неверный путь в журнале");
    // 64 hex characters are the 32 bytes of a SHA-256 digest. hex_decode must also succeed, so any
    // non-hex character fails; both letter cases pass here.
    if (record.sha256.size() != 64 || !hex_decode(record.sha256)) return fail("Неверный хеш в журнале");
    if (record.owned_data) {
        // Validation must return the list unchanged: a list it would alter counts as a mismatch,
        // not as something to repair.
        const auto validated = ZODE_TRY(validate_data_paths(id, *record.owned_data));
        if (validated != *record.owned_data) return fail("Неверные пути данных в журнале");
    }
    if (record.data_groups) {
        const auto validated = ZODE_TRY(validate_data_groups(id, *record.data_groups));
        const auto flattened = ZODE_TRY(flatten_group_paths(id, *record.data_groups));
        // Groups require `owned_data`, and that list must equal the flattened group paths exactly.
        if (validated != *record.data_groups || !record.owned_data || *record.owned_data != flattened)
            return fail("Категории данных не соответствуют журналу");
    }
    return {};
}

// A missing file is not an error and gives the default state. The size is checked before reading
// and again by the bounded read, in case the file grew in between.
Result<State> read_state_file(const fs::path& root) {
    const auto path = ZODE_TRY(safe_join(root, kStatePath));
    const auto info = ZODE_TRY(platform::entry_info(path));
    if (info.kind == platform::EntryKind::Missing) return default_state();
    if (info.size > kMaxStateBytes) return fail("Журнал установленных модов слишком велик");
    auto text = platform::read_file_bounded(path, kMaxStateBytes);
    if (!text) {
        if (text.error().problem == platform::OpenProblem::TooLarge)
            return fail("Журнал установленных модов слишком велик");
        return fail(std::move(text.error().error));
    }
    auto state = parse_state_json(*text);
    if (!state) return fail("Журнал модов повреждён. Сначала восстановите резервную копию", state.error());
    // The schema must lie in 1..kMaxStateSchema. Installed and pending together may hold at most
    // kMaxStateRecords entries.
    if (state->schema < 1 || state->schema > kMaxStateSchema ||
        state->installed.size() + state->pending.size() > kMaxStateRecords)
        return fail("Неподдерживаемый журнал модов");
    ZODE_TRY(recheck_state_records(*state));
    return state;
}

// The suffix is matched case-insensitively, so "A.MTMOD" qualifies.
bool is_candidate_name(const std::string& name) {
    const auto lower = ascii_lower(name);
    return lower.size() > 5 && lower.ends_with(".mtmod");
}

// Packages copied by hand into the version folder.
Status scan_version_folder(const fs::path& root, const std::string& game_version, State& state) {
    const auto folder = ZODE_TRY(safe_join(root, "mods/" + game_version));
    // A version folder that does not exist simply has nothing to adopt.
    if (ZODE_TRY(platform::entry_info(folder)).kind == platform::EntryKind::Missing) return {};
    const auto entries = ZODE_TRY(platform::list_directory(folder));
    // `budget` caps the total bytes read over all packages. `counted` caps the listed entries,
    // non-candidates included.
    std::uint64_t budget = kManualScanBudget;
    std::size_t counted = 0;
    std::map<std::string, Installed> adopted;
    for (const auto& entry : entries) {
        // The check runs before the increment, so kMaxVersionFolderEntries entries pass and one
        // more fails the whole load.
        if (counted == kMaxVersionFolderEntries) return fail("Слишком много файлов в каталоге модов");
        ++counted;
        if (!is_candidate_name(entry.name)) continue;
        const auto full = folder / path_from_utf8(entry.name);
        const auto info = ZODE_TRY(platform::entry_info(full));
        // Folders, links, FIFOs, devices and sockets are passed over alike.
        if (info.kind != platform::EntryKind::File || info.size > kMaxPackageBytes) continue;
        const std::string relative = "mods/" + game_version + "/" + entry.name;
        // A name that is not UTF-8 cannot be recorded faithfully, and one that
        // is no package name (longer than package names may be, say) could
        // never be removed again: the journal of a change refuses it.
        if (utf8_fault(entry.name) || !is_package_path(relative) || !safe_join(root, relative)) {
            state.unreadable_packages.push_back(utf8_lossy(entry.name));
            continue;
        }
        // A file whose id cannot be peeked is reported only when its name has the prefix tested
        // below; any other such file is skipped silently.
        const auto peeked = peek_package_id(full);
        if (!peeked) {
            if (ascii_lower(entry.name).starts_with("marivento.")) state.unreadable_packages.push_back(entry.name);
            continue;
        }
        // An id whose journal record names another file is skipped before reading, so this copy is
        // neither hashed nor charged to the budget.
        if (auto it = state.installed.find(*peeked); it != state.installed.end() && it->second.file != relative)
            continue;
        // The size is charged before the read. With two 300 MiB packages, the first leaves 212 MiB
        // and the second fails the scan.
        if (info.size > budget) return fail("Слишком большой объём ручных установок");
        budget -= info.size;
        auto bytes = platform::read_file_bounded(full, kMaxPackageBytes);
        // Only a TooLarge read becomes a per-package failure that is listed as unreadable; any
        // other read error aborts the scan.
        if (!bytes && bytes.error().problem != platform::OpenProblem::TooLarge) return fail(std::move(bytes.error().error));
        auto meta = bytes ? validate_package(*bytes) : fail("Пакет слишком велик");
        if (!meta) {
            state.unreadable_packages.push_back(entry.name);
            continue;
        }
        const std::string id = meta->id;
        const std::string version = meta->version;
        // Packages are observed even when their id is already installed under this same file.
        state.observed_packages.insert_or_assign(id, std::move(*meta));
        if (state.installed.contains(id)) continue;
        // Two hand copies of one non-service id fail the load. For a service id, the later copy
        // replaces the earlier one.
        if (!is_service_id(id) && adopted.contains(id))
            return fail_f("Найдено несколько ручных копий {}. Оставьте один .mtmod", id);
        adopted.insert_or_assign(id, Installed{version, game_version, relative, sha256_hex(*bytes), {}, {}});
    }
    // Adoption waits for the loop to end, so `installed.contains` above sees only journal records
    // and a failed scan adds no records.
    for (auto& [id, record] : adopted) {
        state.manual_ids.insert(id);
        state.installed.insert_or_assign(id, std::move(record));
    }
    return {};
}

}  // namespace

// Plain member defaults: schema 1, notifications on, everything else empty or off.
State default_state() { return State{}; }

// Only "schema" and "installed" are required. Any failure is wrapped under the context "struct
// State".
Result<State> parse_state_json(std::string_view text) {
    const auto value = ZODE_TRY(json::parse_strict(text));
    auto read = [&]() -> Result<State> {
        const auto reader = ZODE_TRY(json::RecordReader::open(value, kStateKeys, json::UnknownKeys::Refuse));
        State state;
        state.schema = ZODE_TRY(reader.u32("schema"));
        state.installed = ZODE_TRY(read_map<Installed>(*ZODE_TRY(reader.required("installed")), "installed", read_installed));
        state.pending = ZODE_TRY(optional_map<Installed>(reader, "pending", read_installed));
        state.notifications = ZODE_TRY(optional_bool(reader, "notifications"));
        state.auto_update = ZODE_TRY(optional_bool(reader, "auto_update"));
        state.per_mod_auto = ZODE_TRY(optional_map<bool>(reader, "per_mod_auto", json::as_bool));
        state.seen = ZODE_TRY(optional_map<std::string>(reader, "seen", json::as_string));
        return state;
    };
    auto state = read();
    if (!state) return fail("struct State", state.error());
    return state;
}

// A null "owned_data" or "data_groups" reads the same as an absent one.
Result<Installed> installed_from_json(const json::Value& value) {
    auto read = [&]() -> Result<Installed> {
        const auto reader = ZODE_TRY(json::RecordReader::open(value, kInstalledKeys, json::UnknownKeys::Refuse));
        Installed record;
        record.version = ZODE_TRY(reader.string("version"));
        record.game_version = ZODE_TRY(reader.string("game_version"));
        record.file = ZODE_TRY(reader.string("file"));
        record.sha256 = ZODE_TRY(reader.string("sha256"));
        if (const auto* paths = reader.find("owned_data"); paths && !paths->is_null())
            record.owned_data = ZODE_TRY(json::as_string_list(*paths, "owned_data"));
        if (const auto* groups = reader.find("data_groups"); groups && !groups->is_null()) {
            if (!groups->is_array()) return fail("Неверное значение \"data_groups\": ожидается массив");
            std::vector<DataGroup> list;
            for (const auto& g : *groups) list.push_back(ZODE_TRY(data_group_from_json(g)));
            record.data_groups = std::move(list);
        }
        return record;
    };
    auto record = read();
    if (!record) return fail("struct Installed", record.error());
    return record;
}

// Every record is validated before any digest is lowered. Then pending ids must be neither service
// ids nor already installed, and finally ownership is checked across both maps.
Status recheck_state_records(State& state) {
    for (const auto* records : {&state.installed, &state.pending})
        for (const auto& [id, record] : *records) ZODE_TRY(recheck_record(id, record));
    // Either case is read; lower case is what the system compares and writes.
    for (auto* records : {&state.installed, &state.pending})
        for (auto& [id, record] : *records) record.sha256 = ascii_lower(record.sha256);
    for (const auto& [id, record] : state.pending)
        if (is_service_id(id) || state.installed.contains(id)) return fail("Неверные записи ожидающих модов");
    return check_data_ownership(state);
}

// The scan works on the already re-checked `installed` map.
Result<State> load_install_state_at(const fs::path& root, std::string_view game_version) {
    auto state = ZODE_TRY(read_state_file(root));
    ZODE_TRY(scan_version_folder(root, std::string(game_version), state));
    return state;
}

Result<State> load_install_state(const GameClient& client) { return load_install_state_at(client.root, client.version); }

// Installed records are checked first, then pending ones; the first conflict stops the check.
Status check_data_ownership(const State& state) {
    for (const auto* records : {&state.installed, &state.pending})
        for (const auto& [id, record] : *records)
            if (record.owned_data) ZODE_TRY(check_mod_data_ownership(state, id, *record.owned_data));
    return {};
}

// Keys follow kInstalledKeys order, and absent optional data is omitted, so installed_from_json
// reads the same record back.
json::Ordered installed_to_json(const Installed& record) {
    json::Ordered out = json::Ordered::object();
    out["version"] = record.version;
    out["game_version"] = record.game_version;
    out["file"] = record.file;
    out["sha256"] = record.sha256;
    if (record.owned_data) out["owned_data"] = *record.owned_data;
    if (record.data_groups) {
        json::Ordered groups = json::Ordered::array();
        for (const auto& g : *record.data_groups) groups.push_back(data_group_to_json(g));
        out["data_groups"] = std::move(groups);
    }
    return out;
}

std::string installed_compact(const Installed& record) { return json::compact(installed_to_json(record)); }

// "pending" is written only when non-empty, which still round-trips because absent reads as empty.
// "notifications" is always written, so a saved file never falls back to the false default.
Result<std::string> serialise_state(const State& state) {
    json::Ordered out = json::Ordered::object();
    out["schema"] = state.schema;
    out["installed"] = records_json(state.installed, state.manual_ids);
    if (!state.pending.empty()) out["pending"] = records_json(state.pending);
    out["notifications"] = state.notifications;
    out["auto_update"] = state.auto_update;
    json::Ordered seen = json::Ordered::object();
    for (const auto& [id, version] : state.seen) seen[id] = version;
    out["seen"] = std::move(seen);
    return json::pretty(out);
}

}  // namespace zode
