// ".mtmod" packages: the ZIP reader and meta.xml.
#include <algorithm>
#include <fstream>

#include "config_data/owned_data.hpp"
#include "core/mod_id.hpp"
#include "core/version.hpp"
#include "fuzz/harness.hpp"
#include "package/package.hpp"
#include "package/zip_archive.hpp"

ZODE_FUZZ_TARGET(package) {
    using namespace zode;
    using namespace zode::fuzz;
    // The archive reader keeps its bounds whatever the headers claim.
    if (auto archive = ZipArchive::open_bytes(input)) {
        // Visits at most 64 entries, whatever count the archive's headers claim.
        const std::uint64_t count = std::min<std::uint64_t>(archive->count(), 64);
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!archive->entry(i)) continue;
            // Reads with a 4096-byte limit; the check allows at most one byte beyond it.
            if (auto data = archive->read(i, 4096)) check(data->size() <= 4097, "read past its limit");
        }
    }

    auto meta = validate_package(input);
    if (!meta) return false;
    check(is_mod_id(meta->id) && is_game_version(meta->version), "id or version not checked");
    // Owned data and data groups must be present together or both absent.
    check(meta->owned_data.has_value() == meta->data_groups.has_value(), "owned data without groups, or groups without it");
    if (meta->data_groups) {
        check(validate_data_groups(meta->id, *meta->data_groups) == *meta->data_groups, "groups not in checked form");
        // Flattening the groups must give exactly the owned paths the package reports.
        check(flatten_group_paths(meta->id, *meta->data_groups) == *meta->owned_data, "paths differ from the groups");
    }
    // The folder scan's quick look at the same package finds a mod id too.
    const auto path = fresh_scratch_dir() / "package.mtmod";
    // peek_package_id reads from a path, so the bytes are written to a file first.
    std::ofstream(path, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    auto peeked = peek_package_id(path);
    check(peeked.has_value(), "the quick look refuses a valid package: {}", peeked ? "" : peeked.error().full_text());
    return true;
}
