#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "source/source.hpp"
#include "support/temp_dir.hpp"
#include "support/trusted_source.hpp"
#include "support/tuf_repo.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const Source& valid_source() {
    static const Source source = test::make_test_source();
    return source;
}

std::string error_of(const Status& status) { return status ? std::string("ok") : status.error().full_text(); }
template <class T>
std::string error_of(const Result<T>& result) {
    return result ? std::string("ok") : result.error().full_text();
}

TEST(BuiltinSource, HasTheDocumentedShapeAndPassesValidation) {
    std::string_view text = builtin_source_json();
    EXPECT_EQ(text.size(), 3254u);
    auto source = parse_source(text);
    ASSERT_TRUE(source) << source.error().full_text();
    EXPECT_EQ(source->repository, DEFAULT_REPOSITORY_URL);
    EXPECT_EQ(source->root_json.size(), 2304u);
    EXPECT_EQ(DEFAULT_REPOSITORY_URL.size(), 30u);
    EXPECT_EQ(PUBLISHER_REPOSITORY_URL.size(), 40u);
    EXPECT_TRUE(validate_source(*source)) << error_of(validate_source(*source));

    auto root = json::parse_strict(source->root_json).value();
    EXPECT_EQ(root["signed"]["keys"].size(), 6u);
    EXPECT_EQ(root["signed"]["roles"]["root"]["threshold"], 2);
    EXPECT_EQ(root["signed"]["consistent_snapshot"], true);
    EXPECT_EQ(root["signatures"].size(), 2u);
    // Keys in alphabetical order, two-space indent, no final newline.
    EXPECT_TRUE(text.starts_with("{\n  \"notifications_public\": {\n    \"e\": 65537,"));
    EXPECT_TRUE(text.ends_with("\"schema\": 1\n}"));
}

struct Mutation {
    const char* name;
    std::function<void(Source&)> change;
    const char* message;  // "ok" when it stays valid
};

TEST(ValidateSource, EachRuleHasItsMessage) {
    auto with_key = [](std::function<void(json::Value&)> edit) {
        return [edit](Source& s) { edit(s.notifications_public); };
    };
    const std::vector<Mutation> cases = {
        {"valid", [](Source&) {}, "ok"},
        {"publisher repository", [](Source& s) { s.repository = PUBLISHER_REPOSITORY_URL; }, "ok"},
        {"schema 2", [](Source& s) { s.schema = 2; }, "Неверный серверный источник"},
        {"no trailing slash",
         [](Source& s) { s.repository = std::string(DEFAULT_REPOSITORY_URL.substr(0, 29)); },
         "Неверный серверный источник"},
        {"upper-case digest",
         [](Source& s) {
             for (auto& c : s.root_sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         "Ключ источника изменён"},
        {"root changed", [](Source& s) { s.root_json += " "; }, "Ключ источника изменён"},
        {"root too large",
         [](Source& s) {
             s.root_json.append(kMaxRootJsonBytes + 1 - s.root_json.size(), ' ');
             s.root_sha256 = hex_lower(sha256_raw(s.root_json));
         },
         "Ключ источника изменён"},
        {"fourth key", with_key([](json::Value& k) { k["extra"] = 1; }), "Неверный ключ уведомлений"},
        {"e as float", with_key([](json::Value& k) { k["e"] = 65537.0; }), "Неверный ключ уведомлений"},
        {"e as string", with_key([](json::Value& k) { k["e"] = "65537"; }), "Неверный ключ уведомлений"},
        {"e is 3", with_key([](json::Value& k) { k["e"] = 3; }), "Неверный ключ уведомлений"},
        {"not an object", [](Source& s) { s.notifications_public = json::Value::array({1, 2, 3}); },
         "Неверный ключ уведомлений"},
        {"upper-case n",
         with_key([](json::Value& k) {
             std::string n = k["n"];
             for (auto& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             k["n"] = n;
         }),
         "ok"},
        {"upper-case key_id",
         with_key([](json::Value& k) {
             std::string id = k["key_id"];
             for (auto& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             k["key_id"] = id;
         }),
         "Отпечаток уведомлений не совпадает"},
        {"odd n", with_key([](json::Value& k) { k["n"] = std::string(k["n"]).substr(1); }),
         "Нечётное число шестнадцатеричных цифр"},
        {"non-hex n", with_key([](json::Value& k) { k["n"] = "zz" + std::string(k["n"]).substr(2); }),
         "Недопустимый шестнадцатеричный символ в позиции 0"},
        {"short n", with_key([](json::Value& k) { k["n"] = std::string(k["n"]).substr(2); }),
         "Отпечаток уведомлений не совпадает"},
        {"n as number (counts as empty)", with_key([](json::Value& k) { k["n"] = 5; }),
         "Отпечаток уведомлений не совпадает"},
        {"top bit clear",
         with_key([](json::Value& k) {
             std::string n = k["n"];
             n[0] = '7';
             k["n"] = n;
             k["key_id"] = hex_lower(sha256_raw(hex_decode(n).value())).substr(0, 16);
         }),
         "Отпечаток уведомлений не совпадает"},
    };
    for (const auto& c : cases) {
        Source source = valid_source();
        c.change(source);
        EXPECT_EQ(error_of(validate_source(source)), c.message) << c.name;
    }
}

TEST(ValidateSource, RootMustBeSelfSignedAndUnexpired) {
    Source expired = test::make_test_source({.expires = "2020-01-01T00:00:00Z"});
    EXPECT_EQ(error_of(validate_source(expired)), "Корневые метаданные источника истекли");

    Source unsigned_root = valid_source();
    auto root = json::parse_strict(unsigned_root.root_json).value();
    root["signatures"] = json::Value::array();
    unsigned_root.root_json = root.dump();
    unsigned_root.root_sha256 = hex_lower(sha256_raw(unsigned_root.root_json));
    EXPECT_FALSE(validate_source(unsigned_root));

    Source not_json = valid_source();
    not_json.root_json = "{";
    not_json.root_sha256 = hex_lower(sha256_raw(not_json.root_json));
    EXPECT_FALSE(validate_source(not_json));
}

TEST(SourceJson, WrittenFormRoundTripsAndTheReaderIsStrict) {
    const Source& source = valid_source();
    std::string text = write_source_json(source);
    EXPECT_TRUE(text.starts_with("{\n  \"schema\": 1,\n  \"repository\": "));
    EXPECT_NE(text.find("\"notifications_public\": {\n    \"e\": 65537,\n    \"key_id\": "), std::string::npos);
    EXPECT_TRUE(text.ends_with("}\n}"));
    EXPECT_EQ(parse_source(text).value(), source);

    auto document = json::parse_strict(text).value();
    auto extra = document;
    extra["comment"] = "x";
    EXPECT_FALSE(parse_source(extra.dump()));
    auto missing = document;
    missing.erase("root_sha256");
    EXPECT_FALSE(parse_source(missing.dump()));
    EXPECT_FALSE(parse_source(text + "x"));
    EXPECT_FALSE(parse_source(R"({"schema":1,"schema":1})"));
    // The array form in key order.
    json::Value array = {1, source.repository, source.root_json, source.root_sha256, source.notifications_public};
    EXPECT_EQ(parse_source(array.dump()).value(), source);
}

TEST(NotificationsConfig, AlwaysNamesThePublisherFeed) {
    Source source = valid_source();
    ASSERT_EQ(source.repository, DEFAULT_REPOSITORY_URL);
    auto bytes = notifications_config(source);
    ASSERT_TRUE(bytes) << bytes.error().full_text();
    const auto& key = source.notifications_public;
    EXPECT_EQ(*bytes, "{\"feed_url\":\"https://mods.trv-zode.org/publisher/tuf/notifications.json\","
                      "\"notifications_public\":{\"e\":65537,\"key_id\":\"" +
                          key["key_id"].get<std::string>() + "\",\"n\":\"" + key["n"].get<std::string>() +
                          "\"},\"schema\":1}");
    source.schema = 3;
    EXPECT_EQ(error_of(notifications_config(source)), "Неверный серверный источник");
}

TEST(ReadSourceFile, OnlyBoundedRegularFiles) {
    TempDir dir;
    const std::string text = write_source_json(valid_source());
    auto good = dir.write("good.json", text);
    EXPECT_EQ(read_source_file(good).value(), valid_source());

    fs::create_directory(dir / "folder");
    auto padded = dir.write("big.json", text + std::string(kMaxSourceFileBytes + 1 - text.size(), ' '));
    auto at_limit = dir.write("limit.json", text + std::string(kMaxSourceFileBytes - text.size(), ' '));
    for (const char* name : {"folder", "big.json"})
        EXPECT_EQ(error_of(read_source_file(dir / name)), "Неверный файл серверного источника") << name;
    EXPECT_TRUE(read_source_file(at_limit));
    EXPECT_FALSE(read_source_file(dir / "missing.json"));
    EXPECT_FALSE(read_source_file(dir.write("broken.json", "{")));
}

TEST(PinSource, ReplacesOnlyAValidFileAndLeavesNoTemporary) {
    TempDir dir;
    const fs::path pinned = dir / "profile" / "deep" / "trusted-source.json";
    ASSERT_TRUE(pin_source(pinned, valid_source()));
    EXPECT_EQ(test::read_text(pinned), write_source_json(valid_source()));

    Source other = test::make_test_source({.repository = std::string(PUBLISHER_REPOSITORY_URL)});
    ASSERT_TRUE(pin_source(pinned, other));
    EXPECT_EQ(read_source_file(pinned).value(), other);

    std::ofstream(pinned, std::ios::trunc) << "{broken";
    EXPECT_FALSE(pin_source(pinned, valid_source()));
    EXPECT_EQ(test::read_text(pinned), "{broken");

    Source invalid = valid_source();
    invalid.schema = 0;
    EXPECT_EQ(error_of(pin_source(dir / "x.json", invalid)), "Неверный серверный источник");
    EXPECT_EQ(error_of(pin_source("trusted-source.json", valid_source())), "Нет папки настроек");

    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
}

}  // namespace
}  // namespace zode
