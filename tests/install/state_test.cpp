/*
 * Tests how the install state for one game version is loaded, checked and written back. Each test
 * gets a fresh game root. It writes a state document through the support writers, drops package
 * files into mods/<version>, or both, and then calls load_install_state through the fixture's
 * load(). It checks either the resulting State or the short text of the error. The first group
 * covers the state document itself: fields, the array form, size and record limits, refused forms,
 * and serialisation. The second group covers the scan of the version folder, which adopts manual
 * copies, lists unreadable packages and enforces entry and size limits.
 */
#include "install/state.hpp"

#include <filesystem>
#include <fstream>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "core/path_text.hpp"
#include "game/client.hpp"
#include "support/package_builder.hpp"
#include "support/state_writer.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::OrderedJson;
using test::StateRecord;
using test::state_document;

constexpr std::string_view kGame = "1.2.3.4";

// Turns a result into "ok" or its short error text, so a single EXPECT_EQ checks success and
// failure alike and an unexpected success prints as "ok".
std::string outcome(const Result<State>& r) { return r ? "ok" : r.error().short_text(); }

// Each test gets its own temporary game root, so state files and packages never carry over between
// tests.
class InstallState : public ::testing::Test {
protected:
    test::TempDir tmp;
    // Members are initialised in declaration order, so root must stay below tmp and version_folder
    // below root, or they would read objects not yet built.
    fs::path root = tmp.path();
    fs::path version_folder = root / "mods" / std::string(kGame);

    // A new client is built on each call, so a test can load, change files and load again, and see
    // the new contents.
    Result<State> load() { return load_install_state(GameClient{.root = root, .version = std::string(kGame)}); }

    // The name goes through path_from_utf8, so non-ASCII names such as the Cyrillic one in
    // AdoptsAManualCopy reach the file system as written.
    void put_package(const std::string& name, const std::string& bytes) {
        test::write_file(version_folder / path_from_utf8(name), bytes);
    }
};

// With neither a state file nor a version folder, loading succeeds with the defaults:
// notifications on, auto_update off, schema 1.
TEST_F(InstallState, DefaultWithoutStateOrFolder) {
    const auto state = load();
    ASSERT_TRUE(state) << state.error().full_text();
    EXPECT_EQ(*state, default_state());
    EXPECT_TRUE(state->notifications);
    EXPECT_FALSE(state->auto_update);
    EXPECT_EQ(state->schema, 1u);
}

TEST_F(InstallState, ReadsEveryField) {
    // One default installed record (the 1.0.0 package checked at the end), one pending record for
    // an older game version, and schema 4, the highest schema accepted (5 is refused in
    // RefusedFiles).
    OrderedJson doc = state_document({{}}, {{.id = "marivento.old", .game_version = "1.2.3.3"}}, 4);
    doc["auto_update"] = true;
    doc["per_mod_auto"] = {{"marivento.radio", true}};
    doc["seen"] = {{"marivento.radio", "1.0.0"}};
    test::write_state(root, doc);
    const auto state = load();
    ASSERT_TRUE(state) << state.error().full_text();
    EXPECT_EQ(state->schema, 4u);
    // An existing file without notifications reads false, while a missing file gives the default
    // of true.
    EXPECT_FALSE(state->notifications) << "a file without the key reads false";
    EXPECT_TRUE(state->auto_update);
    EXPECT_EQ(state->per_mod_auto.at("marivento.radio"), true);
    EXPECT_EQ(state->seen.at("marivento.radio"), "1.0.0");
    EXPECT_EQ(state->installed.at("marivento.radio").file, "mods/1.2.3.4/marivento.radio_1.0.0.mtmod");
    EXPECT_EQ(state->pending.at("marivento.old").game_version, "1.2.3.3");
}

// The positional form: each record is an array ordered as version, game_version, file, sha256,
// then the two data fields as null; the trailing true of the outer array becomes notifications.
TEST_F(InstallState, ArrayFormOfRecords) {
    test::write_state_text(root, R"([1, {"marivento.radio": ["1.0.0", "1.2.3.4", "mods/1.2.3.4/marivento.radio_1.0.0.mtmod",
        ")" + std::string(64, 'b') + R"(", null, null]}, {}, true])");
    const auto state = load();
    ASSERT_TRUE(state) << state.error().full_text();
    EXPECT_TRUE(state->notifications);
    EXPECT_EQ(state->installed.at("marivento.radio").sha256, std::string(64, 'b'));
    // A null in the owned_data position reads as no owned data.
    EXPECT_FALSE(state->installed.at("marivento.radio").owned_data);
}

TEST_F(InstallState, UpperCaseDigestIsKeptInLowerCase) {
    // Thirty-two upper-case hex letters followed by lower-case ones: hex is accepted in either
    // case and stored lower-case, so later comparisons with sha256_hex output match.
    test::write_state(root, state_document({{.sha256 = std::string(32, 'A') + std::string(32, 'f')}}));
    const auto state = load();
    ASSERT_TRUE(state) << state.error().full_text();
    EXPECT_EQ(state->installed.at("marivento.radio").sha256, std::string(32, 'a') + std::string(32, 'f'));
}

TEST_F(InstallState, SizeLimit) {
    std::string text = state_document({{}}).dump();
    // Trailing spaces pad a valid document to exactly kMaxStateBytes; the limit counts raw bytes,
    // whitespace included, so one more space is refused.
    text.append(kMaxStateBytes - text.size(), ' ');
    test::write_state_text(root, text);
    EXPECT_EQ(outcome(load()), "ok") << "exactly 2 MiB is read";
    test::write_state_text(root, text + " ");
    EXPECT_EQ(outcome(load()), "Журнал установленных модов слишком велик");
}

TEST_F(InstallState, RecordLimit) {
    // Ids are zero-padded to three digits, such as a000 to a299, so each id in a batch is
    // distinct.
    auto records = [](int n, const char* prefix) {
        std::vector<StateRecord> out;
        for (int i = 0; i < n; ++i) out.push_back({.id = fmt::format("marivento.{}{:03}", prefix, i)});
        return out;
    };
    // 300 installed plus 200 pending records load; one more pending record, 501 in all, is refused
    // as unsupported.
    test::write_state(root, state_document(records(300, "a"), records(200, "p")));
    EXPECT_EQ(outcome(load()), "ok");
    test::write_state(root, state_document(records(300, "a"), records(201, "p")));
    EXPECT_EQ(outcome(load()), "Неподдерживаемый журнал модов");
}

// Each case writes raw text and expects one short error. Structural faults all give the generic
// corruption message. Schemas 0 and 5 give the unsupported message. R is the data root of the
// default record, and owned_data paths must lie under it.
TEST_F(InstallState, RefusedFiles) {
    const std::string R = "mods/configs/marivento/radio";
    const std::string corrupt = "Журнал модов повреждён. Сначала восстановите резервную копию";
    // Takes the document by value, sets one top-level key and returns the dumped text.
    auto with = [](OrderedJson doc, const std::string& key, OrderedJson value) {
        doc[key] = std::move(value);
        return doc.dump();
    };
    // Sets one key inside the default installed record rather than at the top level.
    auto with_record_key = [](const std::string& key, OrderedJson value) {
        auto doc = state_document({{}});
        doc["installed"]["marivento.radio"][key] = std::move(value);
        return doc.dump();
    };
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    // The repeated-key case is raw text because the document builder keeps one value per key.
    // Group order is checked: cache before settings is refused here, while
    // ValidDataDescriptionLoads accepts settings before cache. Ids x and cache show that group ids
    // come from a fixed set.
    const std::vector<Case> cases = {
        {"not json", "{", corrupt},
        {"unknown key", with(state_document({}), "extra", 1), corrupt},
        {"unknown record key", with_record_key("extra", 1), corrupt},
        {"repeated key", R"({"schema":1,"schema":1,"installed":{}})", corrupt},
        {"missing installed", R"({"schema":1})", corrupt},
        {"missing schema", R"({"installed":{}})", corrupt},
        {"record without sha256", R"({"schema":1,"installed":{"marivento.radio":{"version":"1.0.0",
            "game_version":"1.2.3.4","file":"mods/1.2.3.4/marivento.radio_1.0.0.mtmod"}}})", corrupt},
        {"wrong type", with(state_document({}), "notifications", "yes"), corrupt},
        {"schema 5", state_document({}, {}, 5).dump(), "Неподдерживаемый журнал модов"},
        {"schema 0", state_document({}, {}, 0).dump(), "Неподдерживаемый журнал модов"},
        {"bad id", state_document({{.id = "marivento.Radio"}}).dump(), "Неверная запись журнала"},
        {"bad version", state_document({{.version = "1.0"}}).dump(), "Неверная запись журнала"},
        {"bad game version", state_document({{.game_version = "1.2.3"}}).dump(), "Неверная запись журнала"},
        {"file in another version folder",
         state_document({{.file = "mods/1.2.3.5/marivento.radio_1.0.0.mtmod"}}).dump(), "Неверный путь в журнале"},
        {"short digest", state_document({{.sha256 = std::string(63, 'a')}}).dump(), "Неверный хеш в журнале"},
        {"non-hex digest", state_document({{.sha256 = std::string(63, 'a') + "g"}}).dump(), "Неверный хеш в журнале"},
        {"unsorted owned_data", state_document({{.owned_data = OrderedJson{R + "/b", R + "/a"}}}).dump(),
         "Неверные пути данных в журнале"},
        {"nested owned_data", state_document({{.owned_data = OrderedJson{R, R + "/a"}}}).dump(),
         "Неверные пути данных в журнале"},
        {"foreign owned_data", state_document({{.owned_data = OrderedJson{"mods/configs/x"}}}).dump(),
         "Путь данных mods/configs/x не принадлежит моду marivento.radio"},
        {"groups without owned_data",
         state_document({{.data_groups = OrderedJson::parse(R"([{"id":"cache","paths":["mods/configs/marivento/radio"]}])")}})
             .dump(),
         "Категории данных не соответствуют журналу"},
        {"groups out of order",
         state_document({{.owned_data = OrderedJson{R + "/a", R + "/b"},
                          .data_groups = OrderedJson::parse(R"([{"id":"cache","paths":["mods/configs/marivento/radio/a"]},
                              {"id":"settings","paths":["mods/configs/marivento/radio/b"]}])")}})
             .dump(),
         "Категории данных не соответствуют журналу"},
        {"groups and owned_data differ",
         state_document({{.owned_data = OrderedJson{R + "/a", R + "/b"},
                          .data_groups = OrderedJson::parse(R"([{"id":"cache","paths":["mods/configs/marivento/radio/a"]}])")}})
             .dump(),
         "Категории данных не соответствуют журналу"},
        {"unknown group", state_document({{.owned_data = OrderedJson{R},
                                           .data_groups = OrderedJson::parse(R"([{"id":"x","paths":["mods/configs/marivento/radio"]}])")}})
                              .dump(),
         "Неверная категория данных"},
        {"pending notifier", state_document({}, {{.id = "marivento.trv_updates"}}).dump(), "Неверные записи ожидающих модов"},
        {"pending also installed", state_document({{}}, {{}}).dump(), "Неверные записи ожидающих модов"},
        {"data of another mod",
         state_document({{.id = "marivento.b", .owned_data = OrderedJson{"mods/configs/marivento/b.c"}}, {.id = "marivento.b.c"}})
             .dump(),
         "Настройки marivento.b пересекаются с данными marivento.b.c"},
    };
    // Every case overwrites the same state file; EXPECT_EQ does not stop the loop, so the case
    // name tells which one failed.
    for (const auto& c : cases) {
        test::write_state_text(root, c.text);
        EXPECT_EQ(outcome(load()), c.expected) << c.what;
    }
}

// Beneath the short corruption message the error keeps at least one more message, from the parser,
// and that one names the offending key.
TEST_F(InstallState, CorruptionKeepsTheParserError) {
    test::write_state_text(root, R"({"schema":1,"installed":{},"extra":1})");
    const auto r = load();
    ASSERT_FALSE(r);
    ASSERT_GE(r.error().messages.size(), 2u);
    EXPECT_NE(r.error().full_text().find("extra"), std::string::npos) << r.error().full_text();
}

TEST_F(InstallState, ValidDataDescriptionLoads) {
    const std::string R = "mods/configs/marivento/radio";
    // The groups mix the array form [id, paths] with the object form; both read into DataGroup in
    // file order.
    test::write_state(root, state_document({{.owned_data = OrderedJson{R + "/a", R + "/b"},
                                             .data_groups = OrderedJson::parse(
                                                 R"([["settings",["mods/configs/marivento/radio/b"]],
                                                     {"id":"cache","paths":["mods/configs/marivento/radio/a"]}])")}}));
    const auto r = load();
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(r->installed.at("marivento.radio").data_groups,
              (std::vector<DataGroup>{{"settings", {R + "/b"}}, {"cache", {R + "/a"}}}));
}

TEST_F(InstallState, StateFileOfTheWrongKind) {
    // A directory in place of the state file makes loading fail instead of falling back to the
    // defaults.
    fs::create_directories(root / test::kStateJsonPath);
    EXPECT_FALSE(load());
}

TEST_F(InstallState, SerialiseWritesTheFixedForm) {
    // The expected text fixes the key order: schema, installed, notifications, auto_update, seen.
    // Indentation is two spaces. per_mod_auto is not written even though it is set, and the manual
    // record is left out.
    State state;
    state.schema = 2;
    // Positional fields: version, game_version, file, sha256, owned_data, data_groups.
    state.installed["marivento.radio"] = Installed{"1.0.0", "1.2.3.4", "mods/1.2.3.4/marivento.radio_1.0.0.mtmod",
                                                   std::string(64, 'a'), std::vector<std::string>{"mods/configs/marivento/radio"},
                                                   std::vector<DataGroup>{{"cache", {"mods/configs/marivento/radio"}}}};
    state.installed["marivento.manual"] = Installed{"2.0.0", "1.2.3.4", "mods/1.2.3.4/Manual copy.mtmod",
                                                    std::string(64, 'b'), {}, {}};
    // Listing the id in manual_ids marks the record as an adopted copy, which serialise_state
    // omits.
    state.manual_ids.insert("marivento.manual");
    state.notifications = true;
    state.per_mod_auto["marivento.radio"] = false;
    state.seen["marivento.radio"] = "1.0.0";
    const std::string expected = R"({
  "schema": 2,
  "installed": {
    "marivento.radio": {
      "version": "1.0.0",
      "game_version": "1.2.3.4",
      "file": "mods/1.2.3.4/marivento.radio_1.0.0.mtmod",
      "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "owned_data": [
        "mods/configs/marivento/radio"
      ],
      "data_groups": [
        {
          "id": "cache",
          "paths": [
            "mods/configs/marivento/radio"
          ]
        }
      ]
    }
  },
  "notifications": true,
  "auto_update": false,
  "seen": {
    "marivento.radio": "1.0.0"
  }
})";
    EXPECT_EQ(serialise_state(state).value(), expected);

    state.pending["marivento.old"] = Installed{"1.0.0", "1.2.3.3", "mods/1.2.3.3/marivento.old_1.0.0.mtmod",
                                               std::string(64, 'c'), {}, {}};
    // Once pending is non-empty, its key is written between installed and notifications.
    const auto with_pending = serialise_state(state).value();
    EXPECT_LT(with_pending.find("\"pending\""), with_pending.find("\"notifications\""));
    // The compact form is a single line without spaces and drops empty owned_data and data_groups.
    EXPECT_EQ(installed_compact(state.pending.at("marivento.old")),
              R"({"version":"1.0.0","game_version":"1.2.3.3","file":"mods/1.2.3.3/marivento.old_1.0.0.mtmod","sha256":")" +
                  std::string(64, 'c') + R"("})");
}

TEST_F(InstallState, RoundTripKeepsSeenAndDropsPerModAuto) {
    OrderedJson doc = state_document({{}});
    doc["notifications"] = true;
    doc["per_mod_auto"] = {{"marivento.radio", true}};
    doc["seen"] = {{"marivento.radio", "1.0.0"}, {"marivento.gone", "3.0.0"}};
    test::write_state(root, doc);
    // per_mod_auto is read from the file but never written back, so after one round trip it is
    // empty. Seen entries survive even for a mod that is not installed.
    auto first = load().value();
    EXPECT_EQ(first.per_mod_auto.size(), 1u);
    test::write_state_text(root, serialise_state(first).value());
    auto second = load().value();
    EXPECT_TRUE(second.per_mod_auto.empty());
    EXPECT_EQ(second.seen, first.seen);
    EXPECT_EQ(second.installed, first.installed);
    EXPECT_TRUE(second.notifications);
}

// ---- The scan of the version folder ----

TEST_F(InstallState, AdoptsAManualCopy) {
    // This copy's file name does not follow the id_version form, and the name is Cyrillic with an
    // upper-case extension. It is still adopted.
    const auto bytes = test::build_package(test::MetaXml{.id = "marivento.manual", .version = "2.0.0"});
    put_package("Моя копия.MTMOD", bytes);
    const auto state = load();
    ASSERT_TRUE(state) << state.error().full_text();
    EXPECT_EQ(state->manual_ids, std::set<std::string>{"marivento.manual"});
    const auto& record = state->installed.at("marivento.manual");
    // The record comes from the package's meta and the sha256 of its bytes, with the path taken
    // relative to the game root.
    EXPECT_EQ(record, (Installed{"2.0.0", "1.2.3.4", "mods/1.2.3.4/Моя копия.MTMOD", sha256_hex(bytes), {}, {}}));
    EXPECT_EQ(state->observed_packages.at("marivento.manual").version, "2.0.0");
    // Adopted copies never reach the serialised state.
    EXPECT_EQ(serialise_state(*state).value().find("marivento.manual"), std::string::npos);
}

// Only three names are reported, in byte order, which puts upper case first. notes.txt,
// other.mtmod and the directory folder.mtmod do not appear. A zip whose meta has no version counts
// as unreadable.
TEST_F(InstallState, UnreadablePackages) {
    put_package("marivento.broken.mtmod", "not a zip");
    put_package("Marivento.Upper.MTMOD", "not a zip");
    put_package("other.mtmod", "not a zip");
    put_package("notes.txt", "not a package at all");
    put_package("any-name.mtmod",
                test::build_package("<mod><id>marivento.noversion</id><name/><description/></mod>"));
    fs::create_directories(version_folder / "folder.mtmod");
    const auto state = load();
    ASSERT_TRUE(state) << state.error().full_text();
    EXPECT_EQ(state->unreadable_packages,
              (std::vector<std::string>{"Marivento.Upper.MTMOD", "any-name.mtmod", "marivento.broken.mtmod"}));
    EXPECT_TRUE(state->installed.empty());
    EXPECT_TRUE(state->observed_packages.empty());
}

TEST_F(InstallState, CopiesUnderNamesLongerThanPackageNamesAreUnreadable) {
    struct Case {
        std::size_t name_bytes;
        bool adopted;
    };
    // Up to `longest` bytes the path stays within the 240 bytes of a relative
    // path, which is all that safe_join asks of it; a longer one it refuses.
    const std::size_t longest = 240 - fmt::format("mods/{}/", kGame).size();
    const std::vector<Case> cases = {{200, true}, {201, false}, {210, false}, {longest, false}, {longest + 1, false}};
    std::set<std::string> adopted, unreadable;
    for (const auto& c : cases) {
        const std::string id = fmt::format("marivento.named{}", c.name_bytes);
        std::string name = id + "_";
        // For 200 bytes: the id is 18 bytes, plus "_" makes 19, and 200 − 19 − 6 = 175 'x'
        // characters come before ".mtmod".
        name.append(c.name_bytes - name.size() - std::string_view(".mtmod").size(), 'x');
        name += ".mtmod";
        ASSERT_EQ(name.size(), c.name_bytes);
        put_package(name, test::build_package(test::MetaXml{.id = id, .version = "1.0.0"}));
        (c.adopted ? adopted : unreadable).insert(c.adopted ? id : name);
    }
    const auto state = load();
    ASSERT_TRUE(state) << state.error().full_text();
    EXPECT_EQ(state->manual_ids, adopted);
    EXPECT_EQ(std::set<std::string>(state->unreadable_packages.begin(), state->unreadable_packages.end()), unreadable);
    for (const auto& [id, record] : state->installed) EXPECT_TRUE(adopted.contains(id)) << id;
    for (const auto& [id, meta] : state->observed_packages) EXPECT_TRUE(adopted.contains(id)) << id;
}

TEST_F(InstallState, TwoManualCopiesOfOneMod) {
    put_package("a.mtmod", test::build_package(test::MetaXml{.id = "marivento.radio", .version = "1.0.0"}));
    put_package("b.mtmod", test::build_package(test::MetaXml{.id = "marivento.radio", .version = "1.1.0"}));
    // Two copies of one ordinary id stop the load rather than choosing between them.
    EXPECT_EQ(outcome(load()), "Найдено несколько ручных копий marivento.radio. Оставьте один .mtmod");
}

TEST_F(InstallState, TwoCopiesOfAServiceModKeepTheLater) {
    put_package("a.mtmod", test::build_package(test::MetaXml{.id = "marivento.trv_updates", .version = "1.0.0"}));
    put_package("b.mtmod", test::build_package(test::MetaXml{.id = "marivento.trv_updates", .version = "1.1.0"}));
    const auto state = load();
    ASSERT_TRUE(state) << state.error().full_text();
    // For this id, duplicates are tolerated and the record points at b.mtmod, the later of the two
    // both by name and by version.
    EXPECT_EQ(state->installed.at("marivento.trv_updates").file, "mods/1.2.3.4/b.mtmod");
}

TEST_F(InstallState, CopyOfAnInstalledMod) {
    const auto own = test::build_package(test::MetaXml{});
    put_package("marivento.radio_1.0.0.mtmod", own);
    put_package("copy.mtmod", test::build_package(test::MetaXml{.version = "9.9.9"}));
    // The recorded sha256 matches the mod's own file, so the extra copy with the same id is
    // neither adopted nor observed.
    test::write_state(root, state_document({{.sha256 = sha256_hex(own)}}));
    const auto state = load();
    ASSERT_TRUE(state) << state.error().full_text();
    EXPECT_TRUE(state->manual_ids.empty());
    EXPECT_EQ(state->observed_packages.at("marivento.radio").version, "1.0.0") << "only the mod's own file is observed";
    EXPECT_EQ(state->installed.at("marivento.radio").file, "mods/1.2.3.4/marivento.radio_1.0.0.mtmod");
}

TEST_F(InstallState, EntryLimit) {
    fs::create_directories(version_folder);
    // 2 000 empty entries load and the 2 001st is refused; entries count whether or not they are
    // packages.
    for (int i = 0; i < 2'000; ++i) std::ofstream(version_folder / std::to_string(i));
    EXPECT_EQ(outcome(load()), "ok");
    std::ofstream(version_folder / "one-more");
    EXPECT_EQ(outcome(load()), "Слишком много файлов в каталоге модов");
}

TEST_F(InstallState, SizeBudget) {
    constexpr std::uint64_t k110MiB = 110ull * 1024 * 1024;
    for (int i = 0; i < 5; ++i) {
        // Five packages of 110 MiB each, 550 MiB in all, exceed the budget. They share the id
        // whose duplicates TwoCopiesOfAServiceModKeepTheLater tolerates, so the duplicate check
        // does not fire first.
        test::write_zip_file(version_folder / fmt::format("p{}.mtmod", i),
                             {{.name = "meta.xml", .data = test::meta_xml({.id = "marivento.trv_updates"})},
                              {.name = "pad", .zero_tail = k110MiB}});
    }
    EXPECT_EQ(outcome(load()), "Слишком большой объём ручных установок");
}

TEST_F(InstallState, PackageAbove128MiBIsPassedOver) {
    // One byte over kMaxPackageBytes: the package is passed over silently and appears in neither
    // the observed nor the unreadable list.
    test::write_zip_file(version_folder / "marivento.huge.mtmod",
                         {{.name = "meta.xml", .data = test::meta_xml({.id = "marivento.huge"})},
                          {.name = "pad", .zero_tail = kMaxPackageBytes + 1}});
    const auto state = load();
    ASSERT_TRUE(state) << state.error().full_text();
    EXPECT_TRUE(state->observed_packages.empty());
    EXPECT_TRUE(state->unreadable_packages.empty());
}

}  // namespace
}  // namespace zode
