// The client EXE checks: PE/COFF headers and the marker text of its sections.
#include <fstream>

#include "fuzz/harness.hpp"
#include "game/executable/executable.hpp"

ZODE_FUZZ_TARGET(client_exe) {
    using namespace zode;
    using namespace zode::fuzz;
    const auto path = fresh_scratch_dir() / "Tanki.exe";
    std::ofstream(path, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    auto only_64 = check_client_exe(path, true);
    auto any = check_client_exe(path, false);
    check(!only_64 || any, "a 64-bit client is refused when 32 bits are allowed too: {}",
          any ? "" : any.error().full_text());
    if (auto text = read_exe_marker_text(path))
        // Two lower-cased readings (UTF-8, UTF-16) of at most 4 MiB of sections.
        check(text->size() <= 4 * (input.size() + 4) * 3, "marker text larger than its sections");
    return any.has_value();
}
