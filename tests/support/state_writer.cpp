#include "support/state_writer.hpp"

#include "support/temp_dir.hpp"

namespace zode::test {

OrderedJson record_json(const StateRecord& r) {
    OrderedJson out = OrderedJson::object();
    out["version"] = r.version;
    out["game_version"] = r.game_version;
    out["file"] = r.file.value_or("mods/" + r.game_version + "/" + r.id + "_" + r.version + ".mtmod");
    out["sha256"] = r.sha256;
    if (r.owned_data) out["owned_data"] = *r.owned_data;
    if (r.data_groups) out["data_groups"] = *r.data_groups;
    return out;
}

OrderedJson state_document(const std::vector<StateRecord>& installed, const std::vector<StateRecord>& pending,
                           unsigned schema) {
    OrderedJson out = OrderedJson::object();
    out["schema"] = schema;
    out["installed"] = OrderedJson::object();
    for (const auto& r : installed) out["installed"][r.id] = record_json(r);
    if (!pending.empty()) {
        out["pending"] = OrderedJson::object();
        for (const auto& r : pending) out["pending"][r.id] = record_json(r);
    }
    return out;
}

void write_state_text(const std::filesystem::path& root, std::string_view text) {
    write_file(root / kStateJsonPath, text);
}

void write_state(const std::filesystem::path& root, const OrderedJson& document) {
    write_state_text(root, document.dump(2));
}

}  // namespace zode::test
