/*
 * Decides which data groups a mod's removal may delete, and checks that those paths clash with no
 * other mod's claims. The groups come from the install record when it carries them. Otherwise they
 * come from the package file on disk, which is hashed, read, hashed again and validated before its
 * meta.xml is believed. checked_group_paths then flattens the groups into paths and runs
 * check_mod_data_ownership over every installed and pending record.
 */
#include "install/removal_data.hpp"

#include "core/ascii.hpp"
#include "core/hash.hpp"
#include "package/package.hpp"
#include "platform/checked_files.hpp"
#include "platform/files.hpp"

namespace zode {

namespace fs = std::filesystem;

Result<std::vector<DataGroup>> removal_data_check_at(const fs::path& root, std::string_view id,
                                                     const Installed& record) {
    // A record with described groups wins over plain owned paths; the package on disk is read only
    // when the record has neither.
    if (record.data_groups) return validate_data_groups(id, *record.data_groups);
    if (record.owned_data) return groups_from_plain_paths(id, *record.owned_data);
    // Only a package proven unchanged may tell what the mod owns.
    const auto path = ZODE_TRY(safe_join(root, record.file));
    if (!ascii_iequal(ZODE_TRY(hash_file_checked(path)), record.sha256))
        return fail("Файл мода изменён; полное удаление отменено");
    // The digest just matched, yet the file is opened and read again, so its bytes are hashed once
    // more below; a file replaced between the two opens fails there.
    auto bytes = platform::read_file_bounded(path, kMaxPackageBytes);
    if (!bytes) {
        // A bounded read that hits the package limit after the digest matched is reported as a
        // change during the check, not as a plain read error.
        if (bytes.error().problem == platform::OpenProblem::TooLarge) return fail("Файл мода изменился во время проверки");
        return fail(std::move(bytes.error().error));
    }
    if (!ascii_iequal(sha256_hex(*bytes), record.sha256)) return fail("Файл мода изменился во время проверки");
    const auto meta = ZODE_TRY(validate_package(*bytes));
    // Both id and version must match the record, so a valid package of another release cannot
    // describe this mod's data.
    if (meta.id != id || meta.version != record.version)
        return fail("Описание данных не соответствует установленному моду");
    if (!meta.data_groups)
        return fail("Этот выпуск не описывает свои настройки. Можно удалить мод с сохранением данных");
    return *meta.data_groups;
}

Result<std::vector<DataGroup>> removal_data_check(const GameClient& client, std::string_view id,
                                                  const Installed& record) {
    return removal_data_check_at(client.root, id, record);
}

Result<std::optional<std::vector<DataGroup>>> record_removal_groups(const Installed* record,
                                                                    const GameClient& client, std::string_view id) {
    // A missing record is a success with nothing to describe, not an error; a failing check of an
    // existing record is passed on.
    if (!record) return std::optional<std::vector<DataGroup>>();
    return ZODE_TRY(removal_data_check(client, id, *record));
}

Result<std::vector<DataGroup>> checked_group_paths(const Result<std::vector<DataGroup>>& groups, const State& state,
                                                   std::string_view id) {
    if (!groups) return fail(groups.error());
    const auto paths = ZODE_TRY(flatten_group_paths(id, *groups));
    ZODE_TRY(check_mod_data_ownership(state, id, paths));
    return *groups;
}

Status check_mod_data_ownership(const State& state, std::string_view id, const std::vector<std::string>& paths) {
    // Records without owned data are checked against this empty list.
    static const std::vector<std::string> none;
    for (const auto* records : {&state.installed, &state.pending})
        for (const auto& [other_id, record] : *records)
            ZODE_TRY(check_foreign_roots(id, paths, other_id, record.owned_data ? *record.owned_data : none));
    return {};
}

}  // namespace zode
