/*
 * Tests removal_data_check and its helpers, which decide which data groups a full removal of an
 * installed mod deletes, and when that removal is refused. Each test starts from a fresh temporary
 * game root, and install() puts a package file where the record points, with a digest that matches
 * it. The cases show the record's own description being used without reading any file, the
 * package's description being used when the file still matches, and refusals that come back as
 * short error texts. The helpers that flatten, look up and check the groups are covered at the
 * end.
 */
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "config_data/data_digest.hpp"
#include "core/hash.hpp"
#include "game/client.hpp"
#include "install/removal_data.hpp"
#include "install/state.hpp"
#include "support/links.hpp"
#include "support/package_builder.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using Groups = std::vector<DataGroup>;

// Every group path below starts with R.
const std::string R = "mods/configs/marivento/radio";
constexpr std::string_view kFile = "mods/1.2.3.4/marivento.radio_1.0.0.mtmod";

class RemovalData : public ::testing::Test {
protected:
    test::TempDir tmp;
    GameClient client{.root = tmp.path(), .version = "1.2.3.4"};

    // The package placed at the record's file; the record's digest matches it.
    Installed install(const std::string& bytes) {
        test::write_file(tmp / kFile, bytes);
        return Installed{"1.0.0", "1.2.3.4", std::string(kFile), sha256_hex(bytes), {}, {}};
    }
    // Declares two groups, "cache" at R/c and "settings" at R.json.
    static std::string grouped_package() {
        test::MetaXml meta;
        meta.owned_data = "<owned_data><group id=\"cache\"><path>" + R + "/c</path></group>"
                          "<group id=\"settings\"><path>" + R + ".json</path></group></owned_data>";
        return test::build_package(meta);
    }
};

// Reduces a result to "ok" or its short text, so tables compare plain strings.
std::string outcome(const Result<Groups>& r) { return r ? "ok" : r.error().short_text(); }

TEST_F(RemovalData, TheRecordsOwnDescriptionComesFirst) {
    // No file exists at kFile, so only the record can answer.
    Installed record{"1.0.0", "1.2.3.4", std::string(kFile), std::string(64, 'a'), {}, {}};
    record.data_groups = Groups{{"other", {R + "/o"}}, {"playlists", {R + "/p"}}};
    record.owned_data = std::vector<std::string>{R + "/o", R + "/p"};
    // No package exists: the record alone answers.
    EXPECT_EQ(removal_data_check(client, "marivento.radio", record).value(),
              (Groups{{"playlists", {R + "/p"}}, {"other", {R + "/o"}}}));
    // Without data_groups, every owned_data path falls into one "unclassified" group.
    record.data_groups.reset();
    EXPECT_EQ(removal_data_check(client, "marivento.radio", record).value(),
              (Groups{{"unclassified", {R + "/o", R + "/p"}}}));
    // An owned_data list that is present but empty gives no groups, not an error.
    record.owned_data = std::vector<std::string>{};
    EXPECT_EQ(removal_data_check(client, "marivento.radio", record).value(), Groups{});
}

TEST_F(RemovalData, TheUnchangedPackageTells) {
    const auto record = install(grouped_package());
    EXPECT_EQ(removal_data_check(client, "marivento.radio", record).value(),
              (Groups{{"settings", {R + ".json"}}, {"cache", {R + "/c"}}}));
    auto upper = record;
    // The digest comparison ignores the case of the hex letters.
    for (char& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(outcome(removal_data_check(client, "marivento.radio", upper)), "ok");
}

TEST_F(RemovalData, Refusals) {
    struct Case {
        const char* what;
        std::function<Installed()> prepare;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"package replaced",
         [&] {
             auto record = install(grouped_package());
             test::write_file(tmp / kFile, test::build_package(test::MetaXml{}));
             return record;
         },
         "Файл мода изменён; полное удаление отменено"},
        {"no data description", [&] { return install(test::build_package(test::MetaXml{})); },
         "Этот выпуск не описывает свои настройки. Можно удалить мод с сохранением данных"},
        {"another mod's package", [&] { return install(test::build_package(test::MetaXml{.id = "marivento.other"})); },
         "Описание данных не соответствует установленному моду"},
        {"another version", [&] { return install(test::build_package(test::MetaXml{.version = "1.0.1"})); },
         "Описание данных не соответствует установленному моду"},
        {"invalid package", [&] { return install("not a zip"); }, "Пакет не является mtmod"},
        {"link on the way",
         [&] {
             auto record = install(grouped_package());
             // The package stays readable, but only through a folder link, which the check refuses
             // by naming the link.
             fs::rename(tmp / "mods", tmp / "real");
             test::make_folder_link(tmp / "real", tmp / "mods");
             return record;
         },
         "Ссылка или точка перенаправления: " + (tmp / "mods").string()},
    };
    // Clears what the previous case left, including the renamed folder and the link, so each case
    // starts from an empty root.
    for (const auto& c : cases) {
        fs::remove_all(tmp / "mods");
        fs::remove_all(tmp / "real");
        const auto record = c.prepare();
        EXPECT_EQ(outcome(removal_data_check(client, "marivento.radio", record)), c.expected) << c.what;
    }
}

TEST_F(RemovalData, MissingPackageIsAnError) {
    // This record carries no description of its own, so the missing package file makes the check
    // fail.
    const Installed record{"1.0.0", "1.2.3.4", std::string(kFile), std::string(64, 'a'), {}, {}};
    EXPECT_FALSE(removal_data_check(client, "marivento.radio", record));
}

TEST_F(RemovalData, SmallHelpers) {
    // record_group_paths returns every group's paths sorted, whatever the group order, and passes
    // an absent list through as absent.
    EXPECT_EQ(record_group_paths("marivento.radio", std::nullopt).value(), std::nullopt);
    EXPECT_EQ(record_group_paths("marivento.radio", Groups{{"cache", {R + "/b"}}, {"other", {R + "/a"}}}).value(),
              (std::vector<std::string>{R + "/a", R + "/b"}));
    // Without a record there are no removal groups.
    EXPECT_EQ(record_removal_groups(nullptr, client, "marivento.radio").value(), std::nullopt);
    const auto record = install(grouped_package());
    EXPECT_EQ(record_removal_groups(&record, client, "marivento.radio").value()->size(), 2u);

    State state;
    state.installed["marivento.radio.c"] = Installed{};
    // R.c falls inside the data of the installed mod marivento.radio.c, so the group is refused as
    // overlapping it.
    const Groups clashing = {{"cache", {R + ".c"}}};
    EXPECT_EQ(outcome(checked_group_paths(clashing, state, "marivento.radio")),
              "Настройки marivento.radio пересекаются с данными marivento.radio.c");
    EXPECT_EQ(checked_group_paths(Groups{{"cache", {R + "/c"}}}, state, "marivento.radio").value(),
              (Groups{{"cache", {R + "/c"}}}));
    // An error that comes in is passed on unchanged.
    const Result<Groups> refused = std::unexpected(Error("Файл мода изменён; полное удаление отменено"));
    EXPECT_EQ(outcome(checked_group_paths(refused, state, "marivento.radio")),
              "Файл мода изменён; полное удаление отменено");
}

}  // namespace
}  // namespace zode
