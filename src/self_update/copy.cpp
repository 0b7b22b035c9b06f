#include "self_update/copy.hpp"

#include "platform/files.hpp"

namespace zode {

Status copy_file_synced(const std::filesystem::path& from, const std::filesystem::path& to, CopyMode mode,
                        bool* created, const std::filesystem::path& attributes_of) {
    if (created) *created = false;
    auto source = platform::open_read(from, {.follow_links = true, .require_regular = true});
    if (!source) return std::unexpected(std::move(source).error().error);
    auto info = ZODE_TRY(platform::file_info(*source));
    if (!attributes_of.empty()) {
        info = ZODE_TRY(platform::entry_info_follow(attributes_of));
        if (info.kind == platform::EntryKind::Missing) return fail(platform::not_found_error());
    }
    platform::File target = ZODE_TRY(mode == CopyMode::Exclusive ? platform::create_new_file(to, 0600)
                                                                 : platform::open_truncated(to, 0600));
    if (created) *created = true;
    char buffer[65536];
    for (;;) {
        const std::size_t n = ZODE_TRY(platform::read_some(*source, buffer, sizeof buffer));
        if (n == 0) break;
        ZODE_TRY(platform::write_all(target, BytesView(buffer, n)));
    }
    // The copy keeps the executable bits of the original.
    ZODE_TRY(attributes_of.empty() ? platform::set_permissions(target, info.mode)
                                   : platform::copy_attributes(target, info));
    return platform::sync_file(target);
}

}  // namespace zode
