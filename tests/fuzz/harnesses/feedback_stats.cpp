// The feedback service's reply to a stats or vote request: the counters read
// back the same from either form of the record, and what is accepted keeps
// the limits (at most 200 mods, valid ids, votes of -1, 0 or 1).
#include "core/json.hpp"
#include "core/mod_id.hpp"
#include "feedback/feedback.hpp"
#include "fuzz/harness.hpp"

ZODE_FUZZ_TARGET(feedback_stats) {
    using namespace zode;
    using namespace zode::fuzz;
    auto reply = json::parse_strict(input);
    if (!reply) return false;
    auto stats = parse_stats(*reply);
    if (!stats) return false;
    check(stats->size() <= 200, "{} mods accepted", stats->size());
    json::Value objects = json::Value::object(), arrays = json::Value::object();
    for (const auto& [id, s] : *stats) {
        check(is_mod_id(id), "an invalid id {} accepted", id);
        check(s.own_vote >= -1 && s.own_vote <= 1, "a vote of {} accepted", s.own_vote);
        objects[id] = {{"downloads", s.downloads}, {"positive", s.positive}, {"negative", s.negative},
                       {"own_vote", s.own_vote}};
        arrays[id] = json::Value::array({s.downloads, s.positive, s.negative, s.own_vote});
    }
    for (const auto* mods : {&objects, &arrays}) {
        auto again = parse_stats(json::Value{{"schema", 1}, {"mods", *mods}});
        check(again.has_value(), "the counters read do not read back: {}", again ? "" : again.error().full_text());
        check(*again == *stats, "the counters read back different");
    }
    return true;
}
