#include "platform/files.hpp"
#include "platform/system.hpp"
#include "preferences/profile.hpp"
#include "source/source.hpp"

#include "zode_assets.hpp"

namespace zode {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> kSideFileNames = {"TRV-Zode-source.json", "Marivento-Zode-source.json",
                                                            "Verdalio-source.json"};

// Whether something is there to be read, links followed (a dangling link is not).
bool present(const fs::path& path) {
    auto info = platform::entry_info_follow(path);
    return info && info->kind != platform::EntryKind::Missing;
}

}  // namespace

std::string_view builtin_source_json() {
    return {reinterpret_cast<const char*>(zode_asset_builtin_source), zode_asset_builtin_source_size};
}

Result<Source> resolve_source(const SourcePlaces& places) {
    const fs::path pinned = ZODE_TRY(places.trusted_source);
    if (present(pinned)) return read_source_file(pinned);

    const fs::path executable = ZODE_TRY(places.executable);
    if (auto embedded = ZODE_TRY(read_embedded_source(executable))) {
        auto pinning = places.pin(pinned, *embedded);
        if (pinning) return std::move(*embedded);
        // Another instance pinned it first: its file is the one to trust.
        if (present(pinned)) return read_source_file(pinned);
        return fail(std::move(pinning.error()));
    }

    for (auto name : kSideFileNames) {
        fs::path side = executable.parent_path() / name;
        if (present(side)) return read_source_file(side);
    }

    Source builtin = ZODE_TRY(parse_source(builtin_source_json()));
    ZODE_TRY(validate_source(builtin));
    return builtin;
}

Result<Source> resolve_source() {
    Result<fs::path> trusted_source = profile_folder();
    if (trusted_source) *trusted_source = trusted_source_file(*trusted_source);
    return resolve_source(SourcePlaces{.trusted_source = std::move(trusted_source), .executable = platform::executable_path()});
}

}  // namespace zode
