// TUF snapshot metadata: the versions, lengths and hashes of each metadata file.
#include "fuzz/tuf_role.hpp"

ZODE_FUZZ_TARGET(tuf_snapshot) {
    using namespace zode;
    using namespace zode::fuzz;
    check_role(input, parse_snapshot, [](const SnapshotMetadata& a, const SnapshotMetadata& b) {
        if (a.meta.size() != b.meta.size()) return false;
        for (const auto& [name, info] : a.meta) {
            auto other = b.meta.find(name);
            if (other == b.meta.end() || !same_meta(info, other->second)) return false;
        }
        return true;
    });
    auto snapshot = parse_snapshot(input);
    if (!snapshot) return false;
    check(snapshot->meta.contains("targets.json"), "a snapshot without targets.json accepted");
    for (const auto& [name, info] : snapshot->meta) check(info.version > 0, "version 0 of {} accepted", name);
    return true;
}
