// preferences.json: what is read is written back and read again the same,
// and the bounded file reader agrees with the text reader.
#include <fstream>

#include "fuzz/harness.hpp"
#include "preferences/preferences.hpp"

ZODE_FUZZ_TARGET(preferences) {
    using namespace zode;
    using namespace zode::fuzz;
    auto read = parse_preferences(input);
    if (input.size() <= kMaxPreferencesBytes) {
        const auto path = fresh_scratch_dir() / "preferences.json";
        std::ofstream(path, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
        auto from_file = read_preferences(path);
        check(from_file.has_value() == read.has_value() && (!read || *from_file == *read),
              "the file reader and the text reader disagree");
    }
    if (!read) return false;
    const std::string written = preferences_json(*read);
    auto again = parse_preferences(written);
    check(again.has_value(), "written preferences are refused: {}", again ? "" : again.error().full_text());
    check(*again == *read, "written preferences read back different");
    check(preferences_json(*again) == written, "the written form is not stable");
    return true;
}
