// TUF timestamp metadata and the snapshot it describes.
#include "fuzz/tuf_role.hpp"

ZODE_FUZZ_TARGET(tuf_timestamp) {
    using namespace zode;
    using namespace zode::fuzz;
    check_role(input, parse_timestamp,
               [](const TimestampMetadata& a, const TimestampMetadata& b) { return same_meta(a.snapshot, b.snapshot); });
    auto timestamp = parse_timestamp(input);
    if (!timestamp) return false;
    check(timestamp->snapshot.version > 0, "snapshot version 0 accepted");
    return true;
}
