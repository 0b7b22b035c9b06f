#include "core/json.hpp"

#include <algorithm>
#include <limits>
#include <set>

namespace zode::json {

namespace {

// Far deeper than any record of ours; keeps hostile nesting from exhausting
// the stack in the recursive writers.
constexpr int kMaxDepth = 256;

struct DuplicateKey {
    std::string key;
};
struct TooDeep {};

std::string parser_text(const nlohmann::json::exception& e) {
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
    if (auto end = what.find("] "); what.starts_with("[json.exception.") && end != std::string::npos)
        what.erase(0, end + 2);
    return what;
}

const char* type_text(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null: return "null";
        case Value::value_t::object: return "объект";
        case Value::value_t::array: return "массив";
        case Value::value_t::string: return "строка";
        case Value::value_t::boolean: return "логическое значение";
        case Value::value_t::number_float: return "дробное число";
        default: return "число";
    }
}

Error wrong_value(std::string_view what, std::string_view expected, const Value& v) {
    return Error(fmt::format("Неверное значение \"{}\": ожидается {}, а не {}", what, expected, type_text(v)));
}

}  // namespace

Result<Value> parse_strict(std::string_view text) {
    std::vector<std::set<std::string>> open_objects;
    auto callback = [&](int depth, nlohmann::json::parse_event_t event, Value& parsed) -> bool {
        using E = nlohmann::json::parse_event_t;
        if (depth > kMaxDepth) throw TooDeep{};
        switch (event) {
            case E::object_start: open_objects.emplace_back(); break;
            case E::object_end: open_objects.pop_back(); break;
            case E::key: {
                auto key = parsed.get<std::string>();
                if (!open_objects.back().insert(key).second) throw DuplicateKey{std::move(key)};
                break;
            }
            default: break;
        }
        return true;
    };
    try {
        return Value::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    } catch (const DuplicateKey& d) {
        return fail_f("Ключ \"{}\" задан дважды", d.key);
    } catch (const TooDeep&) {
        return fail("Слишком глубокая вложенность JSON");
    } catch (const nlohmann::json::exception& e) {
        return fail(fmt::format("Неверный JSON: {}", parser_text(e)));
    }
}

Result<RecordReader> RecordReader::open(const Value& value, std::vector<std::string> keys, UnknownKeys unknown) {
    RecordReader r;
    r.values_.assign(keys.size(), nullptr);
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            auto pos = std::find(keys.begin(), keys.end(), it.key());
            if (pos == keys.end()) {
                if (unknown == UnknownKeys::Refuse) return fail_f("Неизвестный ключ \"{}\"", it.key());
                continue;
            }
            r.values_[pos - keys.begin()] = &*it;
        }
    } else if (value.is_array()) {
        if (value.size() > keys.size())
            return fail_f("Слишком много значений в массиве: {} вместо {}", value.size(), keys.size());
        for (size_t i = 0; i < value.size(); ++i) r.values_[i] = &value[i];
    } else {
        return fail_f("Ожидается объект JSON, а не {}", type_text(value));
    }
    r.keys_ = std::move(keys);
    return r;
}

const Value* RecordReader::find(std::string_view key) const {
    for (size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] == key) return values_[i];
    return nullptr;
}

Result<const Value*> RecordReader::required(std::string_view key) const {
    if (auto* v = find(key)) return v;
    return fail_f("Нет ключа \"{}\"", key);
}

Result<std::string> RecordReader::string(std::string_view key) const {
    auto* v = ZODE_TRY(required(key));
    return as_string(*v, key);
}

Result<std::optional<std::string>> RecordReader::optional_string(std::string_view key) const {
    auto* v = find(key);
    if (!v || v->is_null()) return std::optional<std::string>();
    return ZODE_TRY(as_string(*v, key));
}

Result<bool> RecordReader::boolean(std::string_view key) const {
    auto* v = ZODE_TRY(required(key));
    return as_bool(*v, key);
}

Result<std::uint64_t> RecordReader::u64(std::string_view key) const {
    auto* v = ZODE_TRY(required(key));
    return as_u64(*v, key);
}

Result<std::int64_t> RecordReader::i64(std::string_view key) const {
    auto* v = ZODE_TRY(required(key));
    return as_i64(*v, key);
}

namespace {
template <class T>
Result<T> ranged(const RecordReader& r, std::string_view key) {
    auto* v = ZODE_TRY(r.required(key));
    auto n = ZODE_TRY(as_integer_in(*v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), key));
    return static_cast<T>(n);
}
}  // namespace

Result<std::uint32_t> RecordReader::u32(std::string_view key) const { return ranged<std::uint32_t>(*this, key); }
Result<std::uint16_t> RecordReader::u16(std::string_view key) const { return ranged<std::uint16_t>(*this, key); }
Result<std::uint8_t> RecordReader::u8(std::string_view key) const { return ranged<std::uint8_t>(*this, key); }
Result<std::int8_t> RecordReader::i8(std::string_view key) const { return ranged<std::int8_t>(*this, key); }

Result<std::vector<std::string>> RecordReader::string_list(std::string_view key) const {
    auto* v = ZODE_TRY(required(key));
    return as_string_list(*v, key);
}

Result<std::string> as_string(const Value& v, std::string_view what) {
    if (!v.is_string()) return std::unexpected(wrong_value(what, "строка", v));
    return v.get<std::string>();
}

Result<bool> as_bool(const Value& v, std::string_view what) {
    if (!v.is_boolean()) return std::unexpected(wrong_value(what, "логическое значение", v));
    return v.get<bool>();
}

Result<std::uint64_t> as_u64(const Value& v, std::string_view what) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    if (v.is_number_integer()) return fail_f("Неверное значение \"{}\": отрицательное число", what);
    return std::unexpected(wrong_value(what, "целое число", v));
}

Result<std::int64_t> as_i64(const Value& v, std::string_view what) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail_f("Неверное значение \"{}\": число вне допустимого диапазона", what);
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::unexpected(wrong_value(what, "целое число", v));
}

Result<std::int64_t> as_integer_in(const Value& v, std::int64_t min, std::int64_t max, std::string_view what) {
    auto n = ZODE_TRY(as_i64(v, what));
    if (n < min || n > max) return fail_f("Неверное значение \"{}\": число вне допустимого диапазона", what);
    return n;
}

Result<std::vector<std::string>> as_string_list(const Value& v, std::string_view what) {
    if (!v.is_array()) return std::unexpected(wrong_value(what, "массив строк", v));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (auto& item : v) out.push_back(ZODE_TRY(as_string(item, what)));
    return out;
}

std::string pretty(const Ordered& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string compact(const Ordered& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

void canonical_string(std::string_view s, std::string& out) {
    out.push_back('"');
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

Status canonical_into(const Value& v, std::string& out) {
    switch (v.type()) {
        case Value::value_t::null: out += "null"; return {};
        case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return {};
        case Value::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return {};
        case Value::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return {};
        case Value::value_t::string: canonical_string(v.get_ref<const std::string&>(), out); return {};
        case Value::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (auto& item : v) {
                if (!first) out.push_back(',');
                first = false;
                ZODE_TRY(canonical_into(item, out));
            }
            out.push_back(']');
            return {};
        }
        case Value::value_t::object: {
            // The object's map is ordered by std::string comparison, which is
            // byte order: exactly the canonical order.
            out.push_back('{');
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out.push_back(',');
                first = false;
                canonical_string(it.key(), out);
                out.push_back(':');
                ZODE_TRY(canonical_into(*it, out));
            }
            out.push_back('}');
            return {};
        }
        default: return fail("Дробные числа недопустимы в канонической записи JSON");
    }
}

}  // namespace

Result<std::string> canonical(const Value& value) {
    std::string out;
    ZODE_TRY(canonical_into(value, out));
    return out;
}

}  // namespace zode::json
