// journal.json: the shape reads back the same when written, and the rules
// give the same answer for both readings.
#include "fuzz/harness.hpp"
#include "install/journal.hpp"

namespace zode::fuzz {
namespace {

// Compares operations one field at a time, across seven fields.
bool same_operation(const Operation& a, const Operation& b) {
    return a.destination == b.destination && a.old_hash == b.old_hash && a.new_hash == b.new_hash &&
           a.slot == b.slot && a.data_owner == b.data_owner && a.directory == b.directory &&
           a.created_folders == b.created_folders;
}

}  // namespace
}  // namespace zode::fuzz

ZODE_FUZZ_TARGET(journal) {
    using namespace zode;
    using namespace zode::fuzz;
    auto journal = parse_journal(input);
    if (!journal) return false;
    const std::string written = write_journal(*journal);
    auto again = parse_journal(written);
    check(again.has_value(), "the written journal is refused: {}", again ? "" : again.error().full_text());
    // However the input set it, the journal read back from the written form must say it is not
    // committed.
    check(again->schema == journal->schema && !again->committed, "schema or committed flag changed");
    check(again->operations.size() == journal->operations.size(), "operations lost");
    for (std::size_t i = 0; i < journal->operations.size(); ++i)
        check(same_operation(again->operations[i], journal->operations[i]), "operation {} reads back different", i);
    // check_journal may refuse either reading. What must hold is that it gives the same verdict
    // for both.
    check(check_journal(*journal).has_value() == check_journal(*again).has_value(),
          "the rules judge the written journal differently");
    // Writing the read-back journal must reproduce the same bytes.
    check(write_journal(*again) == written, "the written form is not stable");
    return true;
}
