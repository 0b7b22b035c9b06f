/*
 * Tests how recovery journals are written, read and checked. write_journal produces indented JSON
 * in a fixed key order. parse_journal reads that text back, also accepts a compact array form, and
 * refuses malformed text. check_journal then decides whether a parsed journal only touches paths
 * that recovery may change. The two helpers build the two kinds of operation used here: file_op
 * writes a package or launcher file where none stood, and data_op deletes a folder or file owned
 * by a mod.
 */
#include "install/journal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/transaction.hpp"

namespace zode {
namespace {

const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

// An operation with new_hash set and old_hash left empty, meaning a file is written where none
// stood; directory and data_owner keep their defaults.
Operation file_op(std::string destination, std::uint64_t slot) {
    Operation op;
    op.destination = std::move(destination);
    op.slot = slot;
    op.new_hash = kHashA;
    return op;
}

// A deletion of mod data: old_hash is set, new_hash is empty and data_owner names the mod, which
// check_journal accepts only in schema 2.
Operation data_op(std::string destination, std::uint64_t slot, bool directory) {
    Operation op;
    op.destination = std::move(destination);
    op.slot = slot;
    op.old_hash = kHashB;
    op.data_owner = "marivento.radio";
    op.directory = directory;
    return op;
}

TEST(Journal, WritesPrettyInKeyOrderAndReadsItBack) {
    Journal journal;
    journal.schema = 2;
    journal.committed = true;  // never written as true
    journal.operations.push_back(file_op("mods/1.27.0.1/marivento.radio_1.0.mtmod", 0));
    journal.operations.back().created_folders = {"mods/1.27.0.1"};
    journal.operations.push_back(data_op("mods/configs/marivento/radio", 1, true));
    // The expected text shows the writer's rules: keys come in the order destination, old_hash,
    // new_hash, slot, data_owner, directory, created_folders; an absent hash is written as null;
    // data_owner and an empty created_folders are left out; indentation is two spaces and there is
    // no trailing newline.
    std::string text = write_journal(journal);
    EXPECT_EQ(text,
              "{\n"
              "  \"schema\": 2,\n"
              "  \"committed\": false,\n"
              "  \"operations\": [\n"
              "    {\n"
              "      \"destination\": \"mods/1.27.0.1/marivento.radio_1.0.mtmod\",\n"
              "      \"old_hash\": null,\n"
              "      \"new_hash\": \"" + kHashA + "\",\n"
              "      \"slot\": 0,\n"
              "      \"directory\": false,\n"
              "      \"created_folders\": [\n"
              "        \"mods/1.27.0.1\"\n"
              "      ]\n"
              "    },\n"
              "    {\n"
              "      \"destination\": \"mods/configs/marivento/radio\",\n"
              "      \"old_hash\": \"" + kHashB + "\",\n"
              "      \"new_hash\": null,\n"
              "      \"slot\": 1,\n"
              "      \"data_owner\": \"marivento.radio\",\n"
              "      \"directory\": true\n"
              "    }\n"
              "  ]\n"
              "}");
    // Reading the output back must restore each field, including committed as false and the
    // missing old_hash as empty, and the result must also pass check_journal.
    auto read = parse_journal(text);
    ASSERT_TRUE(read) << read.error().full_text();
    EXPECT_EQ(read->schema, 2u);
    EXPECT_FALSE(read->committed);
    ASSERT_EQ(read->operations.size(), 2u);
    EXPECT_EQ(read->operations[0].created_folders, std::vector<std::string>{"mods/1.27.0.1"});
    EXPECT_FALSE(read->operations[0].old_hash);
    EXPECT_EQ(read->operations[1].data_owner, "marivento.radio");
    EXPECT_TRUE(read->operations[1].directory);
    EXPECT_TRUE(check_journal(*read));
}

TEST(Journal, ReadsArrayFormsAndIgnoresUnknownKeys) {
    // The compact form is an array of schema, committed and operations. Each operation may be an
    // array of destination, old_hash, new_hash and slot, or an object. directory defaults to
    // false, and unknown keys such as later and next are skipped.
    auto read = parse_journal(
        R"([1, false, [["mods/configs/marivento/verdalio/state.json", null, null, 4],
                       {"destination": "mods/1.2.3.4/a.mtmod", "slot": 5, "later": {"x": 1}}]])");
    ASSERT_TRUE(read) << read.error().full_text();
    ASSERT_EQ(read->operations.size(), 2u);
    EXPECT_EQ(read->operations[0].slot, 4u);
    EXPECT_FALSE(read->operations[0].directory);
    EXPECT_FALSE(read->operations[1].new_hash);
    EXPECT_FALSE(read->operations[1].data_owner);
    EXPECT_TRUE(parse_journal(R"({"schema": 1, "committed": false, "operations": [], "next": 3})"));
}

TEST(Journal, RefusesBrokenDocuments) {
    // Refused in turn: missing operations, a repeated key, an operation without a destination, a
    // negative slot, a null directory, operations given as an object instead of an array, and text
    // after the document.
    for (const char* text : {
             R"({"schema": 1, "committed": false})",
             R"({"schema": 1, "schema": 1, "committed": false, "operations": []})",
             R"({"schema": 1, "committed": false, "operations": [{"slot": 0}]})",
             R"({"schema": 1, "committed": false, "operations": [{"destination": "a", "slot": -1}]})",
             R"({"schema": 1, "committed": false, "operations": [{"destination": "a", "slot": 0, "directory": null}]})",
             R"({"schema": 1, "committed": false, "operations": {}})",
             R"({"schema": 1, "committed": false, "operations": []} x)",
         })
        EXPECT_FALSE(parse_journal(text)) << text;
}

// One journal that check_journal must refuse, the short_text it must report, and a name for the
// failure trace.
struct Refusal {
    const char* name;
    Journal journal;
    std::string message;
};

// Builds a journal with the given schema and operations and leaves committed at its default.
Journal with(std::uint32_t schema, std::vector<Operation> operations) {
    Journal journal;
    journal.schema = schema;
    journal.operations = std::move(operations);
    return journal;
}

TEST(Journal, CheckRefusesWhatRecoveryMayNotTouch) {
    const std::string pkg = "mods/1.27.0.1/marivento.a_1.0.mtmod";
    // Builds kMaxJournalOperations + 1 operations, one over the limit, each with its own slot and
    // destination so that only the count is at fault.
    std::vector<Operation> too_many;
    for (std::uint64_t i = 0; i <= kMaxJournalOperations; ++i)
        too_many.push_back(file_op(fmt::format("mods/1.27.0.1/m{}.mtmod", i), i));
    auto created_elsewhere = file_op(pkg, 0);
    created_elsewhere.created_folders = {"mods/1.28.0.0"};
    // A deletion creates no folders, so any created folder on it is refused, even mods, which does
    // lie on its way.
    auto created_by_deletion = file_op(pkg, 0);
    created_by_deletion.new_hash.reset();
    created_by_deletion.created_folders = {"mods"};
    // A data-owner operation that writes a new hash instead of only deleting.
    auto owned_write = data_op("mods/configs/marivento/radio.json", 0, false);
    owned_write.new_hash = kHashA;
    // directory is allowed only on an operation that has a data_owner.
    auto directory_without_owner = file_op(pkg, 0);
    directory_without_owner.directory = true;

    // Schemas 0 and 3 fail while 1 and 2 pass elsewhere. Slots must be unique and stay below 2048,
    // destinations must be unique, and file destinations are limited to packages in a version
    // folder and the named launcher files. marivento.radio may own radio and radio.json but not
    // radiox, and one data path may not sit inside another.
    std::vector<Refusal> cases = {
        {"schema 0", with(0, {}), "Повреждён журнал восстановления"},
        {"schema 3", with(3, {}), "Повреждён журнал восстановления"},
        {"2049 operations", with(1, too_many), "Повреждён журнал восстановления"},
        {"slot 2048", with(1, {file_op(pkg, 2048)}), "Неверная операция восстановления"},
        {"slot twice", with(1, {file_op(pkg, 3), file_op("mods/1.27.0.1/b.mtmod", 3)}),
         "Неверная операция восстановления"},
        {"destination twice", with(1, {file_op(pkg, 0), file_op(pkg, 1)}), "Неверная операция восстановления"},
        {"text file outside the launcher folder", with(1, {file_op("mods/configs/marivento/radio.json", 0)}),
         "Неверная операция восстановления"},
        {"a file beside a package", with(1, {file_op("mods/1.27.0.1/readme.txt", 0)}),
         "Неверная операция восстановления"},
        {"another launcher file", with(1, {file_op("mods/configs/marivento/verdalio/launcher.lock", 0)}),
         "Неверная операция восстановления"},
        {"a folder without owner", with(1, {directory_without_owner}), "Неверная операция восстановления"},
        {"data owner in schema 1", with(1, {data_op("mods/configs/marivento/radio", 0, true)}),
         "Неверная операция удаления данных"},
        {"data owner writing", with(2, {owned_write}), "Неверная операция удаления данных"},
        {"data of another mod", with(2, {data_op("mods/configs/marivento/radiox", 0, true)}),
         "Путь данных mods/configs/marivento/radiox не принадлежит моду marivento.radio"},
        {"overlapping data folders",
         with(2, {data_op("mods/configs/marivento/radio", 0, true),
                  data_op("mods/configs/marivento/radio/presets", 1, false)}),
         "Пересекающиеся операции восстановления"},
        {"created folder off the way", with(1, {created_elsewhere}), "Неверная операция восстановления"},
        {"created folder for a deletion", with(1, {created_by_deletion}), "Неверная операция восстановления"},
    };
    // short_text is compared, so each case pins the outermost message rather than the full chain.
    for (auto& c : cases) {
        auto checked = check_journal(c.journal);
        ASSERT_FALSE(checked) << c.name;
        EXPECT_EQ(checked.error().short_text(), c.message) << c.name;
    }
}

TEST(Journal, CheckAcceptsTheEngineFiles) {
    // Exactly kMaxJournalOperations operations pass with their slots in descending order, so slots
    // need not follow the order of the operations.
    std::vector<Operation> full;
    for (std::uint64_t i = 0; i < kMaxJournalOperations; ++i)
        full.push_back(file_op(fmt::format("mods/1.27.0.1/m{}.mtmod", i), kMaxJournalOperations - 1 - i));
    EXPECT_TRUE(check_journal(with(1, full)));
    // The launcher's state, source and manual-observed files are allowed destinations, and so is a
    // package whose name has spaces, Cyrillic letters and an upper-case extension.
    EXPECT_TRUE(check_journal(with(1, {file_op("mods/configs/marivento/verdalio/state.json", 0),
                                       file_op("mods/configs/marivento/verdalio/source.json", 1),
                                       file_op("mods/configs/marivento/verdalio/manual-observed.json", 2),
                                       file_op("mods/1.27.0.1/Мод с пробелом.MTMOD", 3)})));
    // In schema 2 a data folder and a file beside it with the same name plus an extension do not
    // count as overlapping.
    EXPECT_TRUE(check_journal(with(2, {data_op("mods/configs/marivento/radio", 0, true),
                                       data_op("mods/configs/marivento/radio.json", 1, false)})));
}

}  // namespace
}  // namespace zode
