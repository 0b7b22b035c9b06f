#include <gtest/gtest.h>

#include <filesystem>

#include "core/json.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace zode::json {
namespace {

Value parse(std::string_view text) {
    auto value = parse_strict(text);
    if (!value) ADD_FAILURE() << text << ": " << value.error().full_text();
    return value ? *value : Value();
}

TEST(ParseStrict, DuplicateKeysAtAnyDepth) {
    struct Case {
        const char* text;
        const char* key;  // nullptr: valid
    } cases[] = {
        {R"({"a": 1, "a": 2})", "a"},
        {R"({"a": {"b": 1, "c": 2, "b": 3}})", "b"},
        {R"([{"x": 1}, {"y": [{"z": 1, "z": 1}]}])", "z"},
        {R"({"a": 1, "\u0061": 2})", "a"},
        {R"({"a": {"a": 1}, "b": {"a": 2}})", nullptr},
        {R"([{"a": 1}, {"a": 2}])", nullptr},
        {R"({"a": 1, "A": 2, "a ": 3})", nullptr},
    };
    for (auto& c : cases) {
        auto value = parse_strict(c.text);
        if (!c.key) {
            EXPECT_TRUE(value) << c.text;
            continue;
        }
        ASSERT_FALSE(value) << c.text;
        EXPECT_NE(value.error().full_text().find(fmt::format("\"{}\"", c.key)), std::string::npos)
            << value.error().full_text();
    }
}

TEST(ParseStrict, RefusesWhatIsNotOneDocument) {
    const char* bad[] = {
        "",           "{} x",          "{}{}",       "[1,]",         "{\"a\":1,}",  "{'a': 1}",
        "// c\n{}",   "{\"a\": 1 /* c */}", "[1] 2",  "\"\xff\"",     "\"\xc0\xaf\"", "[NaN]",
        "01",         "\"a\tb\"",      "{\"a\" 1}",  "[",
    };
    for (auto text : bad) EXPECT_FALSE(parse_strict(text)) << text;
    for (auto text : {" {} ", "\n[1]\t", "0", "\"Мир\"", "null"}) EXPECT_TRUE(parse_strict(text)) << text;
}

const std::vector<std::string> kKeys = {"id", "count", "name"};

TEST(RecordReader, ObjectAndArrayForms) {
    for (auto text : {R"({"name": "x", "id": "m", "count": 3})", R"(["m", 3, "x"])"}) {
        SCOPED_TRACE(text);
        auto doc = parse(text);
        auto r = RecordReader::open(doc, kKeys, UnknownKeys::Refuse);
        ASSERT_TRUE(r) << r.error().full_text();
        EXPECT_EQ(r->string("id").value(), "m");
        EXPECT_EQ(r->u32("count").value(), 3u);
        EXPECT_EQ(r->string("name").value(), "x");
    }
}

TEST(RecordReader, ShortArraysLackTheTrailingKeys) {
    auto doc = parse(R"(["m"])");
    auto r = RecordReader::open(doc, kKeys, UnknownKeys::Refuse);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->has("id"));
    EXPECT_FALSE(r->has("count"));
    EXPECT_FALSE(r->u32("count"));
    EXPECT_EQ(r->optional_string("name").value(), std::nullopt);

    auto empty = parse("[]");
    ASSERT_TRUE(RecordReader::open(empty, kKeys, UnknownKeys::Refuse));
    EXPECT_FALSE(RecordReader::open(empty, kKeys, UnknownKeys::Refuse)->string("id"));

    auto nulls = parse(R"(["m", null, null])");
    auto with_nulls = RecordReader::open(nulls, kKeys, UnknownKeys::Refuse);
    EXPECT_TRUE(with_nulls->has("name"));
    EXPECT_EQ(with_nulls->optional_string("name").value(), std::nullopt);
    EXPECT_FALSE(with_nulls->u32("count"));  // null is no number

    auto longer = parse(R"(["m", 3, "x", 4])");
    EXPECT_FALSE(RecordReader::open(longer, kKeys, UnknownKeys::Refuse));
}

TEST(RecordReader, UnknownKeysRefusedOrIgnored) {
    auto doc = parse(R"({"id": "m", "extra": 1})");
    auto refused = RecordReader::open(doc, kKeys, UnknownKeys::Refuse);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().full_text().find("extra"), std::string::npos);
    auto ignored = RecordReader::open(doc, kKeys, UnknownKeys::Ignore);
    ASSERT_TRUE(ignored);
    EXPECT_EQ(ignored->string("id").value(), "m");
    EXPECT_FALSE(ignored->has("extra"));
    for (auto text : {"1", "\"id\"", "null", "true"})
        EXPECT_FALSE(RecordReader::open(parse(text), kKeys, UnknownKeys::Ignore)) << text;
}

TEST(RecordReader, MissingKeyIsNamed) {
    auto doc = parse(R"({"id": "m"})");
    auto r = RecordReader::open(doc, kKeys, UnknownKeys::Refuse);
    auto count = r->u64("count");
    ASSERT_FALSE(count);
    EXPECT_NE(count.error().full_text().find("count"), std::string::npos);
}

// Each integer reader against one JSON number text: the value, or nullopt for an error.
TEST(RecordReader, IntegersAreExactAndInRange) {
    enum Kind { U64, U32, U16, U8, I64, I8 };
    struct Case {
        Kind kind;
        const char* number;
        std::optional<std::int64_t> value;  // only for what fits in i64
        bool ok;
    } cases[] = {
        {U32, "65537", 65537, true},
        {U32, "65537.0", {}, false},
        {U32, "6.5537e4", {}, false},
        {U32, "1e2", {}, false},
        {U32, "4294967295", 4294967295, true},
        {U32, "4294967296", {}, false},
        {U32, "-1", {}, false},
        {U16, "65535", 65535, true},
        {U16, "65536", {}, false},
        {U8, "255", 255, true},
        {U8, "256", {}, false},
        {I8, "-128", -128, true},
        {I8, "127", 127, true},
        {I8, "128", {}, false},
        {I8, "-129", {}, false},
        {I64, "-9223372036854775808", std::numeric_limits<std::int64_t>::min(), true},
        {I64, "9223372036854775807", std::numeric_limits<std::int64_t>::max(), true},
        {I64, "9223372036854775808", {}, false},
        {I64, "-9223372036854775809", {}, false},
        {U64, "0", 0, true},
        {U64, "18446744073709551615", {}, true},
        {U64, "18446744073709551616", {}, false},
        {U64, "-1", {}, false},
        {U64, "1.0", {}, false},
        {U64, "\"1\"", {}, false},
        {U64, "true", {}, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.number);
        auto doc = parse(fmt::format(R"({{"n": {}}})", c.number));
        auto r = RecordReader::open(doc, {"n"}, UnknownKeys::Refuse).value();
        std::optional<std::int64_t> got;
        bool ok = false;
        auto take = [&](auto result) {
            ok = result.has_value();
            if (ok) got = static_cast<std::int64_t>(*result);  // values past i64 have no c.value
        };
        switch (c.kind) {
            case U64: take(r.u64("n")); break;
            case U32: take(r.u32("n")); break;
            case U16: take(r.u16("n")); break;
            case U8: take(r.u8("n")); break;
            case I64: take(r.i64("n")); break;
            case I8: take(r.i8("n")); break;
        }
        EXPECT_EQ(ok, c.ok);
        if (c.value) {
            EXPECT_EQ(got, c.value);
        }
    }
    EXPECT_EQ(as_u64(parse("18446744073709551615"), "n").value(), 18446744073709551615u);
    EXPECT_FALSE(as_integer_in(parse("65537.0"), 0, 100000, "n"));
    EXPECT_EQ(as_integer_in(parse("-5"), -10, 10, "n").value(), -5);
    EXPECT_FALSE(as_integer_in(parse("11"), -10, 10, "n"));
}

TEST(RecordReader, StringsAndLists) {
    auto doc = parse(R"({"s": 1, "b": "true", "l": ["a", 1], "ok": ["a", "б"]})");
    auto r = RecordReader::open(doc, {"s", "b", "l", "ok"}, UnknownKeys::Refuse).value();
    EXPECT_FALSE(r.string("s"));
    EXPECT_FALSE(r.optional_string("s"));
    EXPECT_FALSE(r.boolean("b"));
    EXPECT_FALSE(r.string_list("l"));
    EXPECT_EQ(r.string_list("ok").value(), (std::vector<std::string>{"a", "б"}));
}

TEST(Writers, PrettyAndCompact) {
    Ordered doc;
    doc["zeta"] = "Мир";
    doc["alpha"] = Ordered::array({1, 2});
    doc["empty"] = Ordered::object();
    EXPECT_EQ(compact(doc), R"({"zeta":"Мир","alpha":[1,2],"empty":{}})");
    EXPECT_EQ(pretty(doc), "{\n  \"zeta\": \"Мир\",\n  \"alpha\": [\n    1,\n    2\n  ],\n  \"empty\": {}\n}");
}

TEST(Canonical, MatchesAnIndependentEncoder) {
    auto vectors = parse(test::read_text(std::filesystem::path(ZODE_SOURCE_DIR) / "tests/data/canonical_vectors.json"));
    ASSERT_TRUE(vectors.is_array());
    ASSERT_GT(vectors.size(), 10u);
    for (auto& v : vectors) {
        SCOPED_TRACE(v["name"].get<std::string>());
        auto input = parse_strict(v["input"].get<std::string>());
        ASSERT_TRUE(input) << input.error().full_text();
        auto encoded = canonical(*input);
        ASSERT_TRUE(encoded) << encoded.error().full_text();
        EXPECT_EQ(*encoded, v["canonical"].get<std::string>());
    }
}

TEST(Canonical, BeyondWhatTheVectorsHold) {
    // Sorting is by UTF-8 bytes: U+FF01 (EF BC 81) before U+1F600 (F0 9F 98 80),
    // where UTF-16 code units would put them the other way round.
    EXPECT_EQ(canonical(parse(R"({"😀": 1, "！": 2})")).value(), R"({"！":2,"😀":1})");
    EXPECT_EQ(canonical(parse("[18446744073709551615, -9223372036854775808]")).value(),
              "[18446744073709551615,-9223372036854775808]");
    for (auto text : {"1.5", "1.0", "[1e2]", R"({"a": {"b": -0.5}})"}) EXPECT_FALSE(canonical(parse(text))) << text;
}

}  // namespace
}  // namespace zode::json
