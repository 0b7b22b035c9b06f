// A whole repository refresh from a local folder: the trusted root, every
// metadata file, the catalog and the packages, as parts of one input
// ("=== root.json", "=== metadata/timestamp.json", "=== targets/…").
#include <fstream>

#include "catalog/catalog.hpp"
#include "core/hash.hpp"
#include "core/relative_path.hpp"
#include "fuzz/harness.hpp"
#include "repository/downloads.hpp"
#include "repository/signed_repository.hpp"

namespace zode::fuzz {
namespace {

namespace fs = std::filesystem;

// Names that stay inside the repository folder.
bool usable_name(std::string_view name) {
    // Refuses names that are empty, longer than 200 bytes, start or end with '/', or contain
    // anything other than letters, digits, '.', '_', '-' or '/'. The rest must still pass
    // validate_relative_path. "metadata/timestamp.json" passes, while "a b" fails on the space.
    if (name.empty() || name.size() > 200 || name.front() == '/' || name.back() == '/') return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-' || c == '/'))
            return false;
    return validate_relative_path(name).has_value();
}

void write_part(const fs::path& path, std::string_view bytes) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    // A file that already exists is left alone, so the first part with a given name wins. A
    // directory that cannot be made skips the part.
    if (error || fs::exists(path, error)) return;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace
}  // namespace zode::fuzz

ZODE_FUZZ_TARGET(repository) {
    using namespace zode;
    using namespace zode::fuzz;
    const fs::path& dir = fresh_scratch_dir();
    std::string root;
    for (const Part& part : split_parts(input)) {
        // root.json is kept in memory as the root given to the refresh, not placed in the
        // repository folder. A later root.json part overwrites an earlier one.
        if (part.name == "root.json") root = part.bytes;
        else if (usable_name(part.name)) write_part(dir / "repo" / part.name, part.bytes);
    }
    const std::string url = "file://" + (dir / "repo").string();

    // Both refreshes share the cache folder, so the second one starts from whatever the first one
    // kept there.
    auto first = refresh_catalog(url, root, dir / "cache", true);
    // Again, now from the metadata the first refresh kept.
    auto second = refresh_catalog(url, root, dir / "cache", true);
    // The two refreshes must agree on success or failure.
    if (first.has_value() != second.has_value())
        broken(first ? "a second refresh of the same files fails: " + second.error().full_text()
                     : "a second refresh succeeds where the first failed");
    if (!first) return false;
    check(first->catalog == second->catalog, "a second refresh reads another catalog");
    std::size_t downloads = 0;
    for (const ModRelease& release : first->catalog.mods) {
        // Every release in the catalog must match its signed entry.
        check(check_catalog_package(*first, release.artifact, release.bytes, release.sha256).has_value(),
              "{} is not the signed package", release.id);
        // Only the first five releases are downloaded; the later ones are skipped here, though
        // each was still checked above.
        if (downloads++ >= 4) continue;
        if (auto bytes = download_package(*first, release))
            check(bytes->size() == release.bytes && sha256_hex(*bytes) == release.sha256, "{} downloaded other bytes",
                  release.id);
    }
    return true;
}
