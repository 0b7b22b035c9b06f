#include "platform/files.hpp"

#include <algorithm>
#include <vector>

#include "platform/open_failure.hpp"

// What both sides share, built on the side's own reads, writes and removal.

namespace zode::platform {

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.release();
    }
    return *this;
}

File::~File() { close(); }

std::expected<std::string, OpenFailure> read_open_file_bounded(const File& file, std::uint64_t limit) {
    auto info = file_info(file);
    if (!info) return open_failure(OpenProblem::System, info.error());
    if (info->size > limit) return generic_failure(OpenProblem::TooLarge);
    // One byte past the limit tells a file that grew from one that is exactly full.
    const std::uint64_t want = limit + 1;
    std::string data;
    data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(info->size + 1, want)));
    std::uint64_t have = 0;
    while (have < want) {
        if (have == data.size())
            data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(have * 2, 4096), want)));
        auto n = read_some(file, data.data() + have, data.size() - have);
        if (!n) return open_failure(OpenProblem::System, std::move(n).error());
        if (*n == 0) break;
        have += *n;
    }
    if (have > limit) return generic_failure(OpenProblem::TooLarge);
    data.resize(static_cast<std::size_t>(have));
    return data;
}

std::expected<std::string, OpenFailure> read_file_bounded(const fs::path& path, std::uint64_t limit,
                                                          OpenOptions options) {
    auto file = open_read(path, options);
    if (!file) return std::unexpected(std::move(file).error());
    return read_open_file_bounded(*file, limit);
}

Status write_new_file_synced(const fs::path& path, BytesView data, std::uint32_t mode) {
    File file = ZODE_TRY(create_new_file(path, mode));
    Status written = write_all(file, data);
    if (written) written = sync_file(file);
    if (written) written = close_file(file);
    if (!written) {
        file.close();
        (void)remove_entry(path);
    }
    return written;
}

Status create_directories_synced(const fs::path& path) {
    std::vector<fs::path> missing;
    for (fs::path folder = path.lexically_normal(); folder.has_relative_path(); folder = folder.parent_path()) {
        if (folder.filename().empty()) continue;  // "a/b/" names "a/b"
        auto info = entry_info(folder);
        if (!info || info->kind != EntryKind::Missing) break;
        missing.push_back(folder);
    }
    ZODE_TRY(platform::create_directories(path));
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        fs::path parent = it->parent_path();
        ZODE_TRY(sync_directory(parent.empty() ? fs::path(".") : parent));
    }
    return {};
}

}  // namespace zode::platform
