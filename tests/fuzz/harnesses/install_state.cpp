// state.json: a state that passes its re-checks is written and read back the
// same, and passes them again.
#include "fuzz/harness.hpp"
#include "install/state.hpp"

ZODE_FUZZ_TARGET(install_state) {
    using namespace zode;
    using namespace zode::fuzz;
    // Only a state that parses and passes its re-checks goes through the round trip.
    auto state = parse_state_json(input);
    if (!state || !recheck_state_records(*state)) return false;
    auto written = serialise_state(*state);
    check(written.has_value(), "a checked state cannot be written: {}", written ? "" : written.error().full_text());
    auto again = parse_state_json(*written);
    check(again.has_value(), "the written state is refused: {}", again ? "" : again.error().full_text());
    auto rechecked = recheck_state_records(*again);
    check(rechecked.has_value(), "the written state fails its re-checks: {}",
          rechecked ? "" : rechecked.error().full_text());
    State expected = *state;
    expected.per_mod_auto.clear();  // read, never written back
    check(*again == expected, "the written state reads back different");
    // Writing the read-back state must give the same bytes again, so the written form is a fixed
    // point.
    check(serialise_state(*again) == written, "the written form is not stable");
    // Each installed and pending record must also survive on its own, through its compact JSON and
    // installed_from_json. The value() call assumes that compact output always parses strictly.
    for (const auto* records : {&again->installed, &again->pending})
        for (const auto& [id, record] : *records) {
            auto one = installed_from_json(json::parse_strict(installed_compact(record)).value());
            check(one.has_value() && *one == record, "record {} does not read back alone", id);
        }
    return true;
}
