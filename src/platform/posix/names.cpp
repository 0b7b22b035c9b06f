#include "platform/names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/ascii.hpp"

namespace zode::platform {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

Result<DirHandle> open_dir(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(system_error(errno));
    DIR* d = fdopendir(fd);
    if (!d) {
        int e = errno;
        ::close(fd);
        return fail(system_error(e));
    }
    return DirHandle(d);
}

bool is_dot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

EntryKind kind_of(DIR* d, const dirent* e) {
    switch (e->d_type) {
    case DT_REG: return EntryKind::File;
    case DT_DIR: return EntryKind::Directory;
    case DT_LNK: return EntryKind::Link;
    case DT_UNKNOWN: break;
    default: return EntryKind::Other;
    }
    struct stat st {};
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Missing;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
    if (S_ISLNK(st.st_mode)) return EntryKind::Link;
    return EntryKind::Other;
}

}  // namespace

Result<std::vector<DirEntry>> list_directory_bounded(const fs::path& dir, std::size_t limit,
                                                     const std::function<bool()>& stop) {
    auto handle = ZODE_TRY(open_dir(dir));
    std::vector<DirEntry> out;
    while (out.size() < limit) {
        if (stop && stop()) break;
        errno = 0;
        const dirent* e = readdir(handle.get());
        if (!e) {
            if (errno != 0) return fail(system_error(errno));
            break;
        }
        if (is_dot(e->d_name)) continue;
        out.push_back(DirEntry{e->d_name, kind_of(handle.get(), e)});
    }
    return out;
}

std::optional<std::string> name_in_other_case(const fs::path& dir, std::string_view name, NameMatch match,
                                              const NameSearch& search) {
    auto entries = list_directory_bounded(dir, search.limit, search.stop);
    if (!entries) return std::nullopt;
    std::string folded = match == NameMatch::Unicode ? fold_case(name) : std::string();
    auto equal = [&](const std::string& entry) {
        return match == NameMatch::Unicode ? fold_case(entry) == folded : ascii_iequal(entry, name);
    };
    std::optional<std::string> found;
    for (const auto& entry : *entries) {
        if (!equal(entry.name)) continue;
        if (found) return std::nullopt;
        found = entry.name;
    }
    return found;
}

}  // namespace zode::platform
