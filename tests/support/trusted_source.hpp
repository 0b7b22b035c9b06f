#pragma once

// Trusted sources for tests: valid ones around fresh self-signed roots, and the
// record that a release appends to the executable.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/hash.hpp"
#include "core/json.hpp"
#include "source/source.hpp"

namespace zode::test {

struct TestSourceOptions {
    std::string repository = std::string(DEFAULT_REPOSITORY_URL);
    std::string expires = "2100-01-01T00:00:00Z";  // of the root
};

// A source that passes validate_source (unless `expires` is past).
Source make_test_source(const TestSourceOptions& options = {});

// A notification key of the valid form, derived from `seed`.
json::Value test_notification_key(std::string_view seed = "notifications");

// The 52-byte trailer after `text`, with a length field of `length`.
Bytes source_trailer(std::string_view text, std::uint32_t length);
// `text` followed by its trailer.
Bytes source_record(std::string_view text);

}  // namespace zode::test
