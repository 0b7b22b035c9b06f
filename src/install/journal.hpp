#pragma once

// journal.json: the planned moves of one game-folder transaction, written
// before the first move so that an interrupted transaction can be undone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace zode {

inline constexpr std::size_t kMaxJournalOperations = 2'048;
inline constexpr std::uint64_t kMaxJournalBytes = 2'097'152;

struct Operation {
    std::string destination;              // relative to the game root
    std::optional<std::string> old_hash;  // what stood there when staged; none: nothing did
    std::optional<std::string> new_hash;  // none: a deletion
    std::uint64_t slot = 0;               // names "new-{slot}" and "old-{slot}"
    std::optional<std::string> data_owner;
    bool directory = false;               // a data folder, hashed and removed as a tree
    // Folders missing at staging that the move into place creates, outermost
    // first, so that a roll-back leaves no empty folder behind.
    std::vector<std::string> created_folders;
};

struct Journal {
    std::uint32_t schema = 1;  // 2 when an operation has a data owner
    bool committed = false;    // always written false: the marker file decides
    std::vector<Operation> operations;
};

// Strict reading: required keys, no key twice, unknown keys ignored, the array
// form accepted. Only the shape is checked here; `check_journal` holds the rules.
Result<Journal> parse_journal(std::string_view text);
// Pretty-printed, keys in record order.
std::string write_journal(const Journal& journal);

// The rules recovery applies before it touches anything: schema, operation
// count, slots, destinations, data owners and overlapping data folders.
Status check_journal(const Journal& journal);

}  // namespace zode
