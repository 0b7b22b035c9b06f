// The service scan's quick look into a package (libzip, meta.xml's root id)
// names the mod that the full check of the same bytes finds: a package that
// the two read apart could pass the scan as another mod.
#include <fstream>

#include "fuzz/harness.hpp"
#include "install/service_mods.hpp"
#include "package/package.hpp"

ZODE_FUZZ_TARGET(service_peek) {
    using namespace zode;
    using namespace zode::fuzz;
    const auto path = fresh_scratch_dir() / "service.mtmod";
    std::ofstream(path, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    const auto peeked = peek_root_id(path);
    const auto meta = validate_package(input);
    if (!meta) return false;
    check(peeked == meta->id, "the quick look finds {} in the package of {}", peeked.value_or("no id"), meta->id);
    return true;
}
