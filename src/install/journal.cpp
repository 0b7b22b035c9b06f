#include "install/journal.hpp"

#include <set>

#include "config_data/owned_data.hpp"
#include "core/json.hpp"
#include "core/relative_path.hpp"
#include "install/state.hpp"
#include "install/transaction.hpp"

namespace zode {

namespace {

constexpr const char* kCorrupt = "Повреждён журнал восстановления";
constexpr const char* kBadOperation = "Неверная операция восстановления";

Result<Operation> parse_operation(const json::Value& value) {
    auto reader = ZODE_TRY(json::RecordReader::open(
        value, {"destination", "old_hash", "new_hash", "slot", "data_owner", "directory", "created_folders"},
        json::UnknownKeys::Ignore));
    Operation op;
    op.destination = ZODE_TRY(reader.string("destination"));
    op.old_hash = ZODE_TRY(reader.optional_string("old_hash"));
    op.new_hash = ZODE_TRY(reader.optional_string("new_hash"));
    op.slot = ZODE_TRY(reader.u64("slot"));
    op.data_owner = ZODE_TRY(reader.optional_string("data_owner"));
    if (reader.has("directory")) op.directory = ZODE_TRY(reader.boolean("directory"));
    if (reader.has("created_folders")) op.created_folders = ZODE_TRY(reader.string_list("created_folders"));
    return op;
}

bool is_launcher_file(std::string_view destination) {
    return destination == kStatePath || destination == fmt::format("{}/source.json", kLauncherDir) ||
           destination == fmt::format("{}/manual-observed.json", kLauncherDir);
}

// A folder the move into place may create: a strict ancestor of the
// destination, below the game root.
bool is_created_folder_of(std::string_view folder, std::string_view destination) {
    return !folder.empty() && destination.size() > folder.size() + 1 && destination.starts_with(folder) &&
           destination[folder.size()] == '/' && validate_relative_path(folder).has_value();
}

Status check_operation(const Journal& journal, const Operation& op, std::set<std::uint64_t>& slots,
                       std::set<std::string>& destinations) {
    if (op.slot >= kMaxJournalOperations || !slots.insert(op.slot).second) return fail(kBadOperation);
    if (!destinations.insert(op.destination).second) return fail(kBadOperation);
    if (!op.data_owner) {
        if (op.directory || !(is_launcher_file(op.destination) || is_package_path(op.destination)))
            return fail(kBadOperation);
    } else {
        if (journal.schema != 2 || op.new_hash) return fail("Неверная операция удаления данных");
        ZODE_TRY(validate_data_path(*op.data_owner, op.destination));
    }
    if (!op.created_folders.empty() && !op.new_hash) return fail(kBadOperation);
    for (auto& folder : op.created_folders)
        if (!is_created_folder_of(folder, op.destination)) return fail(kBadOperation);
    return {};
}

}  // namespace

Result<Journal> parse_journal(std::string_view text) {
    auto value = ZODE_TRY(json::parse_strict(text));
    auto reader =
        ZODE_TRY(json::RecordReader::open(value, {"schema", "committed", "operations"}, json::UnknownKeys::Ignore));
    Journal journal;
    journal.schema = ZODE_TRY(reader.u32("schema"));
    journal.committed = ZODE_TRY(reader.boolean("committed"));
    const json::Value* operations = ZODE_TRY(reader.required("operations"));
    if (!operations->is_array()) return fail(kCorrupt);
    journal.operations.reserve(operations->size());
    for (auto& item : *operations) journal.operations.push_back(ZODE_TRY(parse_operation(item)));
    return journal;
}

std::string write_journal(const Journal& journal) {
    json::Ordered operations = json::Ordered::array();
    for (auto& op : journal.operations) {
        json::Ordered item = json::Ordered::object();
        item["destination"] = op.destination;
        item["old_hash"] = op.old_hash ? json::Ordered(*op.old_hash) : json::Ordered(nullptr);
        item["new_hash"] = op.new_hash ? json::Ordered(*op.new_hash) : json::Ordered(nullptr);
        item["slot"] = op.slot;
        if (op.data_owner) item["data_owner"] = *op.data_owner;
        item["directory"] = op.directory;
        if (!op.created_folders.empty()) item["created_folders"] = op.created_folders;
        operations.push_back(std::move(item));
    }
    json::Ordered root = json::Ordered::object();
    root["schema"] = journal.schema;
    root["committed"] = false;
    root["operations"] = std::move(operations);
    return json::pretty(root);
}

Status check_journal(const Journal& journal) {
    if ((journal.schema != 1 && journal.schema != 2) || journal.operations.size() > kMaxJournalOperations)
        return fail(kCorrupt);
    std::set<std::uint64_t> slots;
    std::set<std::string> destinations;
    for (auto& op : journal.operations) ZODE_TRY(check_operation(journal, op, slots, destinations));
    for (auto& folder_op : journal.operations) {
        if (!folder_op.directory) continue;
        for (auto& other : journal.operations)
            if (&other != &folder_op && paths_overlap(folder_op.destination, other.destination))
                return fail("Пересекающиеся операции восстановления");
    }
    return {};
}

}  // namespace zode
