// The signed stream index of a video: read, written in both record forms and
// read again the same; what check_index accepts describes every block once.
#include <algorithm>

#include "core/hash.hpp"
#include "core/json.hpp"
#include "fuzz/harness.hpp"
#include "media_stream/stream_index.hpp"

namespace zode::fuzz {
namespace {

// Compares the six fields of the index one by one.
bool same_index(const Index& a, const Index& b) {
    return a.schema == b.schema && a.artifact == b.artifact && a.length == b.length && a.sha256 == b.sha256 &&
           a.chunk_size == b.chunk_size && a.chunks == b.chunks;
}

// The array form lists the values in the same order as the object form's keys, because the
// positional form is read by that order.
std::string written(const Index& index, bool as_array) {
    if (as_array)
        return json::compact(json::Ordered::array(
            {index.schema, index.artifact, index.length, index.sha256, index.chunk_size, index.chunks}));
    json::Ordered out = json::Ordered::object();
    out["schema"] = index.schema;
    out["artifact"] = index.artifact;
    out["length"] = index.length;
    out["sha256"] = index.sha256;
    out["chunk_size"] = index.chunk_size;
    out["chunks"] = index.chunks;
    return json::compact(out);
}

}  // namespace
}  // namespace zode::fuzz

ZODE_FUZZ_TARGET(stream_index) {
    using namespace zode;
    using namespace zode::fuzz;
    auto index = parse_index(input);
    if (!index) return false;
    // Both record forms must parse back to the same index.
    for (bool as_array : {false, true}) {
        auto again = parse_index(written(*index, as_array));
        check(again.has_value() && same_index(*again, *index), "the index reads back different ({} form)",
              as_array ? "array" : "object");
    }
    // Judged against the video it names itself.
    if (check_index(*index, index->artifact, {index->length, index->sha256})) {
        // An accepted index has at least one byte and uses the fixed stream block size.
        check(index->length >= 1 && index->chunk_size == kStreamBlockSize, "length or block size not checked");
        // There must be exactly one hash per block of the stated length.
        check(index->chunks.size() == block_count(index->length), "{} hashes for {} blocks", index->chunks.size(),
              block_count(index->length));
        // Every block hash must be SHA-256 hex.
        check(std::ranges::all_of(index->chunks, is_sha256_hex), "a block hash not checked");
    }
    return true;
}
