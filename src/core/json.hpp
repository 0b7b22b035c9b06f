#pragma once

// Strict JSON: every persisted record is read into a fixed record, a key given
// twice anywhere is an error, and numbers keep their integer/float kind.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace zode::json {

// Parsed documents (keys held sorted; reading goes by key).
using Value = nlohmann::json;
// Documents to write: keys stay in insertion order, i.e. the record's key order.
using Ordered = nlohmann::ordered_json;

// Parses one document. Fails on syntax errors, invalid UTF-8, a key given twice
// in any object at any depth and anything but white space after the document.
Result<Value> parse_strict(std::string_view text);

enum class UnknownKeys { Refuse, Ignore };

// Reads one fixed record from a JSON object, or from an array holding the
// values in key order (an array may stop early: the missing trailing values
// count as absent keys; a longer array is an error).
class RecordReader {
public:
    // `keys`: the record's keys in key order. The reader points into `value`,
    // which must outlive it.
    static Result<RecordReader> open(const Value& value, std::vector<std::string> keys, UnknownKeys unknown);

    // The value of a key, or nullptr when absent. A JSON null is returned as is.
    [[nodiscard]] const Value* find(std::string_view key) const;
    [[nodiscard]] bool has(std::string_view key) const { return find(key) != nullptr; }

    // Required values: absent is an error. Optional ones: absent or null gives nullopt.
    Result<const Value*> required(std::string_view key) const;
    Result<std::string> string(std::string_view key) const;
    Result<std::optional<std::string>> optional_string(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    Result<std::uint64_t> u64(std::string_view key) const;
    Result<std::uint32_t> u32(std::string_view key) const;
    Result<std::uint16_t> u16(std::string_view key) const;
    Result<std::uint8_t> u8(std::string_view key) const;
    Result<std::int64_t> i64(std::string_view key) const;
    Result<std::int8_t> i8(std::string_view key) const;
    Result<std::vector<std::string>> string_list(std::string_view key) const;

private:
    std::vector<std::string> keys_;
    std::vector<const Value*> values_;  // one per key, nullptr when absent
};

// Typed conversions of a single value; `what` names it in the message.
Result<std::string> as_string(const Value& v, std::string_view what);
Result<bool> as_bool(const Value& v, std::string_view what);
Result<std::uint64_t> as_u64(const Value& v, std::string_view what);
Result<std::int64_t> as_i64(const Value& v, std::string_view what);
// Integer within [min, max]; a float (even 65537.0) is never an integer.
Result<std::int64_t> as_integer_in(const Value& v, std::int64_t min, std::int64_t max, std::string_view what);
Result<std::vector<std::string>> as_string_list(const Value& v, std::string_view what);

// Written forms: two-space indent, or no white space at all. Non-ASCII text is
// written as UTF-8, not escaped.
std::string pretty(const Ordered& value);
std::string compact(const Ordered& value);

// TUF canonical JSON (OLPC): keys sorted by their UTF-8 bytes, no white space,
// only '"' and '\' escaped in strings, integers only (a float is an error).
Result<std::string> canonical(const Value& value);

}  // namespace zode::json
