#include "platform/names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include <unicode/unistr.h>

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

// The single entry of `dir` matching `name` without regard to case.
std::optional<std::string> unique_match(const fs::path& dir, std::string_view name, NameMatch match) {
    auto handle = open_dir(dir);
    if (!handle) return std::nullopt;
    std::string folded = match == NameMatch::Unicode ? fold_case(name) : std::string();
    auto equal = [&](const char* entry) {
        return match == NameMatch::Unicode ? fold_case(entry) == folded : ascii_iequal(entry, name);
    };
    std::optional<std::string> found;
    while (const dirent* e = readdir(handle->get())) {
        if (is_dot(e->d_name) || !equal(e->d_name)) continue;
        if (found) return std::nullopt;
        found = e->d_name;
    }
    return found;
}

}  // namespace

std::string fold_case(std::string_view name) {
    bool ascii = true;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (ascii) {
        std::string out(name);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    s.foldCase();
    std::string out;
    s.toUTF8String(out);
    return out;
}

fs::path resolve_name(const fs::path& base, std::string_view relative, NameMatch match) {
    fs::path current = base;
    size_t pos = 0;
    while (pos <= relative.size()) {
        size_t end = relative.find('/', pos);
        if (end == std::string_view::npos) end = relative.size();
        std::string_view part = relative.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty()) continue;
        fs::path exact = current / std::string(part);
        struct stat st {};
        if (lstat(exact.c_str(), &st) == 0 || errno != ENOENT) {
            current = std::move(exact);
            continue;
        }
        auto found = unique_match(current, part, match);
        current = found ? current / *found : std::move(exact);
    }
    return current;
}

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

}  // namespace zode::platform
