#pragma once

// state.json documents for tests, written as the system would find them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zode::test {

using OrderedJson = nlohmann::ordered_json;

struct StateRecord {
    std::string id = "marivento.radio";
    std::string version = "1.0.0";
    std::string game_version = "1.2.3.4";
    std::optional<std::string> file;  // default: the path the record must name
    std::string sha256 = std::string(64, 'a');
    std::optional<OrderedJson> owned_data;
    std::optional<OrderedJson> data_groups;
};

OrderedJson record_json(const StateRecord& record);
// {"schema", "installed", "pending"} (pending only when given).
OrderedJson state_document(const std::vector<StateRecord>& installed, const std::vector<StateRecord>& pending = {},
                           unsigned schema = 1);

inline constexpr std::string_view kStateJsonPath = "mods/configs/marivento/verdalio/state.json";
// Writes the text as state.json under the game root.
void write_state_text(const std::filesystem::path& root, std::string_view text);
void write_state(const std::filesystem::path& root, const OrderedJson& document);

}  // namespace zode::test
