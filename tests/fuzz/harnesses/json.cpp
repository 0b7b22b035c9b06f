// The strict JSON reader, the written forms and TUF canonical JSON.
#include <algorithm>

#include "core/json.hpp"
#include "fuzz/harness.hpp"

namespace zode::fuzz {
namespace {

// Searches every depth of arrays and objects for a floating-point number, the one kind of value
// the canonical form refuses.
bool has_float(const json::Value& v) {
    if (v.is_number_float()) return true;
    if (v.is_structured())
        for (const auto& item : v)
            if (has_float(item)) return true;
    return false;
}

// Keys as written, at every depth: strictly rising byte order.
void check_key_order(const json::Ordered& v) {
    // The key before must be strictly less than the key after, so a repeated key fails as well.
    if (v.is_object()) {
        const std::string* previous = nullptr;
        for (auto it = v.begin(); it != v.end(); ++it) {
            check(!previous || *previous < it.key(), "canonical keys out of order: {} then {}",
                  previous ? *previous : "", it.key());
            previous = &it.key();
            check_key_order(*it);
        }
    } else if (v.is_array()) {
        for (const auto& item : v) check_key_order(item);
    }
}

// The text must parse strictly and compare equal to the original value.
void check_reads_back(const json::Value& parsed, const std::string& text, std::string_view form) {
    auto again = json::parse_strict(text);
    check(again.has_value(), "the {} form does not read back: {}", form, again ? "" : again.error().full_text());
    check(*again == parsed, "the {} form reads back different: {}", form, text);
}

// The object and the array form of one record give the same values.
void check_record_forms(const json::Value& object) {
    std::vector<std::string> keys;
    json::Value values = json::Value::array();
    // Keys and values are gathered in the same order, so array position i matches keys[i].
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.push_back(it.key());
        values.push_back(*it);
    }
    auto by_key = json::RecordReader::open(object, keys, json::UnknownKeys::Refuse);
    auto by_place = json::RecordReader::open(values, keys, json::UnknownKeys::Refuse);
    check(by_key && by_place, "a record does not open in both forms");
    for (const auto& key : keys) {
        const json::Value* a = by_key->find(key);
        const json::Value* b = by_place->find(key);
        check(a && b && *a == *b, "the record forms disagree on {}", key);
    }
    // Dropping the last key leaves the array one value longer than the key list. For keys {a,b}
    // and values [1,2] the reader is given only {a}, and it must refuse.
    if (!keys.empty()) {
        auto fewer = keys;
        fewer.pop_back();
        check(!json::RecordReader::open(values, fewer, json::UnknownKeys::Refuse), "a longer array is accepted");
    }
}

}  // namespace
}  // namespace zode::fuzz

ZODE_FUZZ_TARGET(json) {
    using namespace zode;
    using namespace zode::fuzz;
    auto parsed = json::parse_strict(input);
    if (!parsed) return false;
    // Compact and pretty output are both written from the ordered copy.
    const json::Ordered ordered(*parsed);
    check_reads_back(*parsed, json::compact(ordered), "compact");
    check_reads_back(*parsed, json::pretty(ordered), "pretty");

    auto canonical = json::canonical(*parsed);
    // The canonical form must exist exactly when the value holds no float.
    check(canonical.has_value() != has_float(*parsed), "canonical form refused without a float, or made with one");
    if (canonical) {
        // Control characters stay raw in canonical strings, which no strict reader takes.
        bool raw_controls = std::ranges::any_of(*canonical, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
        if (!raw_controls) {
            check_reads_back(*parsed, *canonical, "canonical");
            check_key_order(json::Ordered::parse(*canonical));
            // Making the canonical form of the canonical text must give the same bytes.
            check(json::canonical(json::parse_strict(*canonical).value()) == canonical, "canonical form is not stable");
        }
    }
    // Only an object has both an object form and an array form to compare.
    if (parsed->is_object()) check_record_forms(*parsed);
    return true;
}
