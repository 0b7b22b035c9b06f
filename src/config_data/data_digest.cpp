/*
 * Produces the SHA-256 digest that identifies a mod's data. A single file is hashed directly. A
 * folder is walked depth-first through an explicit stack of Pending items, and each record feeds
 * its length-prefixed relative path, a kind letter and, for files, the size and the file's own
 * digest. Links, special files and vanished entries fail at every level. Entry count and depth are
 * checked before an entry is examined, and the running byte total before each file is read;
 * data_path_component checks each name on the way.
 */
#include "config_data/data_digest.hpp"

#include <cstdint>
#include <limits>

#include "core/hash.hpp"
#include "core/path_text.hpp"
#include "core/utf8.hpp"
#include "platform/checked_files.hpp"
#include "platform/files.hpp"

namespace zode {

namespace fs = std::filesystem;
using platform::EntryKind;

namespace {

// Writes eight bytes, least significant first, so 5 feeds 05 followed by seven zero bytes; the
// fixed width keeps a length from running into the text that follows it.
void feed_u64(Sha256& sha, std::uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    sha.update(bytes, sizeof bytes);
}

// lstat where a vanished entry is a failure like any other.
Result<platform::EntryInfo> present_entry(const fs::path& path) {
    // A Missing kind becomes the not-found error, so a vanished entry stops the walk instead of
    // being hashed as an empty record.
    auto info = ZODE_TRY(platform::entry_info(path));
    if (info.kind == EntryKind::Missing) return fail(platform::not_found_error());
    return info;
}

std::unexpected<Error> link_in_data(const fs::path& path) {
    return fail_f("Ссылка в данных мода: {}", path_to_utf8(path));
}

// One entry waiting on the walk stack; depth 0 is the root, whose relative path stays empty.
struct Pending {
    fs::path full;
    std::string parent_relative;  // already checked components, joined with "/"
    std::string name;             // empty for the data folder itself
    std::size_t depth = 0;
};

Result<std::string> hash_tree(const fs::path& root) {
    Sha256 sha;
    sha.update(kDataTreePrefix);
    std::vector<Pending> stack;
    stack.push_back({root, {}, {}, 0});
    std::uint64_t recorded = 0;
    std::uint64_t total = 0;
    while (!stack.empty()) {
        Pending item = std::move(stack.back());
        stack.pop_back();
        // With recorded counting finished records, at most kMaxDataTreeEntries are hashed, the
        // root included, and no entry may lie more than kMaxDataTreeDepth levels below the root.
        if (recorded > kMaxDataTreeEntries - 1 || item.depth > kMaxDataTreeDepth)
            return fail("Слишком много данных для одной операции удаления");
        const auto info = ZODE_TRY(present_entry(item.full));
        if (info.kind == EntryKind::Link) return link_in_data(item.full);

        std::string relative = item.parent_relative;
        if (item.depth > 0) {
            // Only children are checked; the root's own name never enters the digest.
            auto name = ZODE_TRY(data_path_component(path_from_utf8(item.name)));
            if (!relative.empty()) relative += '/';
            relative += name;
        }
        // For the root this feeds a zero length and no text.
        feed_u64(sha, relative.size());
        sha.update(relative);

        if (info.kind == EntryKind::Directory) {
            sha.update("D");
            auto entries = ZODE_TRY(platform::list_directory(item.full));
            // Finished, pending and new entries are counted together before anything is pushed, so
            // the stack cannot outgrow the limit: with 10 recorded and 5 pending, a listing of
            // 4081 entries gives 4096 and fails.
            if (recorded + stack.size() + entries.size() > kMaxDataTreeEntries - 1)
                return fail("Слишком много файлов данных");
            // Pushed largest first, so the smallest name is visited next.
            for (auto it = entries.rbegin(); it != entries.rend(); ++it)
                stack.push_back({item.full / path_from_utf8(it->name), relative, it->name, item.depth + 1});
        } else {
            // A FIFO, device or socket is never opened for reading.
            if (info.kind != EntryKind::File) return fail("Вместо файла найден другой объект");
            // Guards the addition against wrap-around before the byte cap is checked.
            if (info.size > std::numeric_limits<std::uint64_t>::max() - total) return fail("Слишком много данных");
            total += info.size;
            if (total > kMaxDataTreeBytes)
                return fail("Данные мода превышают 128 МиБ; удалите мод с сохранением данных");
            sha.update("F");
            feed_u64(sha, info.size);
            // The file's hex digest, not its bytes, goes into the outer hash.
            sha.update(ZODE_TRY(hash_file_checked(item.full)));
            // A second lstat after hashing catches a file whose size changed while it was read;
            // only the size is compared.
            const auto again = ZODE_TRY(present_entry(item.full));
            if (again.size != info.size) return fail("Данные изменились во время проверки");
        }
        ++recorded;
    }
    return sha.finish_hex();
}

}  // namespace

Result<std::optional<std::vector<std::string>>> record_group_paths(
    std::string_view id, const std::optional<std::vector<DataGroup>>& groups) {
    // Absent groups stay absent; present ones, even an empty list, yield the flattened validated
    // paths.
    if (!groups) return std::optional<std::vector<std::string>>();
    return ZODE_TRY(flatten_group_paths(id, *groups));
}

Result<std::string> data_path_component(const fs::path& component) {
    const std::string text = path_to_utf8(component);
    // A component is refused when empty, a dot entry or holding a slash; invalid UTF-8 is reported
    // with the decoder's fault as the inner error.
    if (text.empty() || text == "." || text == ".." || text.find('/') != std::string::npos)
        return fail("Некорректный путь данных");
    if (auto fault = utf8_fault(text)) return fail("Некорректное имя файла данных", Error(*fault));
    return text;
}

// The entry named by the caller must itself not be a link, and its kind must match
// folder_expected.
Result<std::string> hash_data(const fs::path& path, bool folder_expected) {
    const auto info = ZODE_TRY(present_entry(path));
    if (info.kind == EntryKind::Link) return link_in_data(path);
    if (folder_expected) {
        if (info.kind != EntryKind::Directory) return fail("Вместо папки данных найден другой объект");
        return hash_tree(path);
    }
    if (info.kind != EntryKind::File) return fail("Вместо файла найден другой объект");
    return hash_file_checked(path);
}

}  // namespace zode
