// The trusted source: its JSON form read, checked, written and read again,
// and the record appended to an executable (the input as that executable).
#include <fstream>

#include "fuzz/harness.hpp"
#include "source/source.hpp"

ZODE_FUZZ_TARGET(trusted_source) {
    using namespace zode;
    using namespace zode::fuzz;
    auto source = parse_source(input);
    if (source) {
        const bool valid = validate_source(*source).has_value();
        const std::string written = write_source_json(*source);
        auto again = parse_source(written);
        check(again.has_value(), "the written source is refused: {}", again ? "" : again.error().full_text());
        check(*again == *source, "the written source reads back different");
        check(validate_source(*again).has_value() == valid, "the written source is judged differently");
        if (valid) check(notifications_config(*source).has_value(), "a valid source gives no notifier settings");
    }

    const auto path = fresh_scratch_dir() / "Marivento-Zode.exe";
    std::ofstream(path, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    auto embedded = read_embedded_source(path);
    if (embedded && *embedded) check(validate_source(**embedded).has_value(), "an embedded source passed unchecked");
    return source || (embedded && *embedded);
}
